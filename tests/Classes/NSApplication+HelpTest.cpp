/*
 * Checks the help menu's actions by catching the URLs they hand to the shared workspace, so that
 * no browser opens. Expected values are mostly built at run time, from the main bundle's
 * Info.plist and from uname, so the tests follow the shipped settings and the machine they run on.
 * Feedback addresses are also built from made-up cards and temporary bundles, and system versions
 * from replaced Gestalt values. The last test covers the name and e-mail address picked from a
 * card.
 */
#include "Classes/NSApplication+Help.h"

#include "Classes/ABPerson+Vireo.h"
#include "platform/foundation/ABAddressBook.h"
#include "platform/foundation/Gestalt.h"
#include "platform/foundation/NSBundle.h"
#include "platform/app/NSWorkspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace HelpActions;

namespace {

// The browser: every URL that would be opened.
class Opened {
public:
    // The handler captures this, so it must not outlive the object; the destructor takes it out.
    // Its result is what the launch functions see as success or failure of the opening.
    explicit Opened(bool answer = true)
    {
        NSWorkspace::sharedWorkspace().setURLOpener([this, answer](const QUrl& url) {
            urls.append(url.toString(QUrl::FullyEncoded));
            return answer;
        });
    }
    // With two objects in one scope, the one destroyed first already clears the handler for both.
    ~Opened() { NSWorkspace::sharedWorkspace().setURLOpener({}); }
    QStringList urls;
};

QString info(const char* key)
{
    return NSBundle::mainBundle()->infoDictionary().value(QString::fromLatin1(key)).toString();
}

// The running kernel's version and the machine, as uname tells them.
QString unameOutput(const char* option)
{
    QProcess process;
    process.start("uname", {option});
    process.waitForFinished();
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

// Builds the tail of the feedback subject. A release of 6.8.0-45-generic is cut to 6.8.0, and
// 6.8-rc1 is filled up to 6.8.0, giving for example ", Linux 6.8.0 (x86_64)".
QString runningSystemPart()
{
    const QRegularExpressionMatch m = QRegularExpression(R"(^(\d+)\.(\d+)(?:\.(\d+))?)").match(unameOutput("-r"));
    const QString version = m.captured(1) + "." + m.captured(2) + "." + (m.captured(3).isEmpty() ? "0" : m.captured(3));
    return ", " + unameOutput("-s") + " " + version + " (" + unameOutput("-m") + ")";
}

std::shared_ptr<ABPerson> card(const QVariantMap& properties)
{
    auto person = std::make_shared<ABPerson>();
    for (auto it = properties.begin(); it != properties.end(); ++it)
        person->setValue(*it, it.key());
    return person;
}

// The ids and values run in parallel, and primary names an id, not a position, so it may also name
// one that is not in the list.
QVariant addresses(const QStringList& ids, const QVariantList& values, std::optional<QString> primary)
{
    return QVariant::fromValue(ABMultiValue{ids, values, primary});
}

}  // namespace

TEST(HelpActions, LaunchStringURLOpensOnlyValidURLs)
{
    Opened browser;
    EXPECT_FALSE(launchStringURL(nullptr, std::nullopt));
    EXPECT_FALSE(launchStringURL(nullptr, QString("not a URL")));
    EXPECT_FALSE(launchStringURL(nullptr, QString("https://example.org/a b")));
    EXPECT_FALSE(launchStringURL(nullptr, QString("")));
    EXPECT_TRUE(browser.urls.isEmpty());
    // The query comes back byte for byte: %20 is neither decoded nor escaped a second time.
    EXPECT_TRUE(launchHelpURL(nullptr, QString("https://example.org/?a=1&b=%20")));
    EXPECT_EQ(browser.urls, QStringList{"https://example.org/?a=1&b=%20"});

    // This object replaces the handler of the first one. The address is valid and reaches it, but
    // its false answer must come back as the result.
    Opened refusing(false);
    EXPECT_FALSE(launchStringURL(nullptr, QString("https://example.org/")));
}

TEST(HelpActions, MenuActionsOpenTheMakersPages)
{
    Opened browser;
    website(nullptr, nullptr);
    support(nullptr, nullptr);
    forum(nullptr, nullptr);
    downloads(nullptr, nullptr);
    const QString site = info("Website"), forumSite = info("Forum");
    ASSERT_TRUE(site.startsWith("https://"));
    ASSERT_TRUE(forumSite.startsWith("https://"));
    EXPECT_EQ(browser.urls, (QStringList{site + "/", site + "/support/", forumSite + "/", site + "/download/"}));
}

TEST(HelpActions, FeedbackNamesTheApplicationAndTheRunningSystemWithoutACard)
{
    Opened browser;
    feedback(nullptr, nullptr);
    ASSERT_EQ(browser.urls.size(), 1);
    // The Foundation version is a modern one, so no card is read: name and e-mail are empty.
    const QString subject = QString("Dropsize " + info("CFBundleVersion") + runningSystemPart())
                                .replace(" ", "%20");
    EXPECT_EQ(browser.urls[0], info("Website") + "/redirect.php?id=contact&subject=" + subject + "&name=&email=");
    EXPECT_FALSE(browser.urls[0].contains("Mac OS X"));
}

TEST(HelpActions, FeedbackURLEscapesSubjectAndName)
{
    // A small bundle of its own shows that the version comes from the bundle passed in, 2.1 here,
    // and not from the running application.
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Resources");
    QFile plist(dir.path() + "/Resources/Info.plist");
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    plist.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>2.1</string>"
                "</dict></plist>");
    plist.close();
    const auto versioned = NSBundle::bundleWithPath(dir.path());
    QTemporaryDir emptyDir;
    const auto unversioned = NSBundle::bundleWithPath(emptyDir.path());
    ASSERT_TRUE(versioned && unversioned);

    const QString format = "https://example.org/redirect.php?id=contact&subject=%@&name=%@&email=%@";
    const QString system = QString(runningSystemPart()).replace(" ", "%20");
    // With the system part from above, the subject reads for example
    // Pics%202.1,%20Linux%206.8.0%20(x86_64).
    const QString withVersion = "Pics%202.1" + system;
    struct Case {
        const char* what;
        std::shared_ptr<ABPerson> person;
        QString subject;
        const NSBundle* bundle;
        QString expected;
    };
    // A company card puts the organization before the person's name, a person card drops it, and a
    // card with only an address uses the address as the name too. The ö is two bytes in UTF-8, C3
    // and B6, so Jörg becomes J%C3%B6rg. Without a version, the system part follows the subject
    // directly.
    const std::vector<Case> cases = {
        {"no card", nullptr, "Pics", versioned.get(), "subject=" + withVersion + "&name=&email="},
        {"three names", card({{"First", "Ada"}, {"Middle", "King"}, {"Last", "Lovelace"}}), "Pics", versioned.get(),
         "subject=" + withVersion + "&name=Ada%20King%20Lovelace&email="},
        {"a company card", card({{"First", "Ada"}, {"Last", "Lovelace"}, {"Organization", "Engines & Co"},
                                 {"ABPersonFlags", kABShowAsCompany}}),
         "Pics", versioned.get(), "subject=" + withVersion + "&name=Engines%20&%20Co%20-%20Ada%20Lovelace&email="},
        {"a person card with an organization", card({{"First", "Ada"}, {"Last", "Lovelace"}, {"Organization", "O"}}),
         "Pics", versioned.get(), "subject=" + withVersion + "&name=Ada%20Lovelace&email="},
        {"an e-mail with a plus sign", card({{"Email", addresses({"a"}, {"ada+pics@example.org"}, QString("a"))}}),
         "Pics", versioned.get(), "subject=" + withVersion + "&name=ada+pics@example.org&email=ada+pics@example.org"},
        {"umlauts and reserved characters", card({{"First", QString::fromUtf8("Jörg")}}), "Bild & Ton=1",
         versioned.get(), "subject=Bild%20&%20Ton=1%202.1" + system + "&name=J%C3%B6rg&email="},
        {"a subject without version gets only the system part", nullptr, "Pics", unversioned.get(),
         "subject=Pics" + system + "&name=&email="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_feedbackURLString(format, c.subject, c.person.get(), *c.bundle),
                  "https://example.org/redirect.php?id=contact&" + c.expected)
            << c.what;
}

TEST(HelpActions, SystemVersionOfTheRunningSystemAndOfGestaltValues)
{
    const QString running = runningSystemPart();
    // Cut at the spaces, ", Linux 6.8.0 (x86_64)" has the comma as field 0 and the version as
    // field 2.
    const QString version = running.section(' ', 2, 2);
    EXPECT_EQ(systemVersion(nullptr), version);

    // The start value 99 makes an output that was left untouched show up. The null last argument
    // shows that a number nobody wants may be left out.
    uint64_t major = 99, minor = 99;
    EXPECT_TRUE(getSystemVersionMajor(nullptr, &major, &minor, nullptr));
    EXPECT_EQ(QString("%1.%2").arg(major).arg(minor), version.section('.', 0, 1));

    // The old binary-coded form and, from 0x1040 on, the three selectors.
    ReplaceGestaltValue(gestaltSystemVersion, 0x1039);
    // Read as binary-coded decimal, 0x1039 has 10 in its high byte, followed by the digits 3 and
    // 9.
    EXPECT_EQ(systemVersion(nullptr), QString("10.3.9"));
    // By its digits alone 0x1040 would read as 10.4.0; here the separate major, minor and bug-fix
    // values win.
    ReplaceGestaltValue(gestaltSystemVersion, 0x1040);
    ReplaceGestaltValue(gestaltSystemVersionMajor, 10);
    ReplaceGestaltValue(gestaltSystemVersionMinor, 14);
    ReplaceGestaltValue(gestaltSystemVersionBugFix, 6);
    EXPECT_EQ(systemVersion(nullptr), QString("10.14.6"));
    // The replaced values hold until they are deleted, and the check after the loop shows that the
    // real version is back.
    for (OSType s : {gestaltSystemVersion, gestaltSystemVersionMajor, gestaltSystemVersionMinor, gestaltSystemVersionBugFix})
        DeleteGestaltValue(s);
    EXPECT_EQ(systemVersion(nullptr), version);
}

TEST(HelpActions, ReleaseNotesOpenTheShippedPageAtWhatsNew)
{
    Opened browser;
    releaseNotes(nullptr, nullptr);
    ASSERT_EQ(browser.urls.size(), 1);
    const QUrl url(browser.urls[0]);
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.fragment(), "_whatsnew");
    EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(), "ReleaseNotes.html");
    QFile page(url.toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // A fragment without a matching id would leave the reader at the top of the page, so the page
    // itself is searched for it.
    EXPECT_TRUE(page.readAll().contains("id=\"_whatsnew\""));
}

TEST(ABPersonVireo, ProposedNameAndPrimaryEmail)
{
    using namespace ABPersonVireoExtensions;
    struct Case {
        const char* what;
        QVariantMap properties;
        std::optional<QString> name, email;
    };
    // The name is chosen in this order: first and last name or either alone, nickname,
    // organization, e-mail. The middle name is left out here, although the feedback address
    // includes it. Among several addresses the primary id decides: with y as primary, the second
    // value is taken. A primary id that matches no value falls back to the first address, but a
    // matching value that is no string gives nothing.
    const std::vector<Case> cases = {
        {"first and last", {{"First", "Ada"}, {"Last", "Lovelace"}}, "Ada Lovelace", std::nullopt},
        {"first only", {{"First", "Ada"}, {"Middle", "King"}}, "Ada", std::nullopt},
        {"last only", {{"Last", "Lovelace"}}, "Lovelace", std::nullopt},
        {"nickname", {{"Nickname", "Countess"}, {"Organization", "O"}}, "Countess", std::nullopt},
        {"organization", {{"Organization", "O"}, {"Email", "a@b.org"}}, "O", "a@b.org"},
        {"e-mail", {{"Email", "a@b.org"}}, "a@b.org", "a@b.org"},
        {"nothing", {}, std::nullopt, std::nullopt},
        {"company without a name", {{"Organization", "O"}, {"ABPersonFlags", kABShowAsCompany}}, "O", std::nullopt},
        {"the primary address",
         {{"Email", addresses({"x", "y"}, {"first@b.org", "primary@b.org"}, QString("y"))}}, "primary@b.org",
         "primary@b.org"},
        {"no primary: the first",
         {{"Email", addresses({"x", "y"}, {"first@b.org", "second@b.org"}, std::nullopt)}}, "first@b.org",
         "first@b.org"},
        {"a primary without a value: the first",
         {{"Email", addresses({"x"}, {"first@b.org"}, QString("gone"))}}, "first@b.org", "first@b.org"},
        {"a primary that is no string", {{"Email", addresses({"x", "y"}, {"first@b.org", 7}, QString("y"))}},
         std::nullopt, std::nullopt},
        {"no addresses", {{"Email", addresses({}, {}, std::nullopt)}}, std::nullopt, std::nullopt},
        {"a single value that is no string", {{"Email", 5}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto person = card(c.properties);
        EXPECT_EQ(proposedName(*person), c.name) << c.what;
        EXPECT_EQ(primaryEmail(*person), c.email) << c.what;
    }
}
