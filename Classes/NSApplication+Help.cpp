/*
 * Builds the web addresses behind the Help menu's commands and hands them to the workspace to
 * open. The page actions join an Info.plist address with a fixed path and go through launchHelpURL
 * to launchStringURL, which refuses anything that does not parse as an absolute URL. The feedback
 * action takes a longer way: _feedbackURLString gathers the subject, bundle version and running
 * system, escapes them and fills a format string before the same launch. The version helpers read
 * the system through Gestalt and answer with none or false on failure, so the form then simply
 * lacks that part.
 */
#include "Classes/NSApplication+Help.h"

#include "Classes/ABPerson+Vireo.h"
#include "Classes/NSBundle+Vireo.h"
#include "platform/foundation/ABAddressBook.h"
#include "platform/foundation/Gestalt.h"
#include "platform/foundation/NSBundle.h"
#include "platform/app/NSHelpManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/app/NSWorkspace.h"

#include <QStringList>
#include <QUrl>
#include <cmath>

namespace HelpActions {

namespace {

// An address of the maker from Info.plist, without a trailing slash.
QString makerAddress(const char* key)
{
    // A missing key gives an empty address; the caller's "/" then makes a text without a scheme,
    // which launchStringURL refuses.
    QString address = NSBundle::mainBundle()->infoDictionary().value(QString::fromLatin1(key)).toString();
    // Callers append a path that starts with "/", so one left here would be doubled. The loop also
    // strips several in a row.
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

std::optional<QString> infoString(const NSBundle& bundle, const char* key)
{
    const QVariant value = bundle.infoDictionary().value(QString::fromLatin1(key));
    // A number or other non-string entry counts as none instead of being converted to text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The platform's standard URL escaping: letters, digits, "-._~" and the reserved characters
// "!$&'()*+,/:;=?@" stay; everything else, '%' and '#' included, is escaped as UTF-8.
QString stringByAddingPercentEscapesToURL(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!$&'()*+,/:;=?@"));
}

}  // namespace

void website(NSApplication* self, void*) { launchHelpURL(self, makerAddress("Website") + QStringLiteral("/")); }
void support(NSApplication* self, void*) { launchHelpURL(self, makerAddress("Website") + QStringLiteral("/support/")); }
void forum(NSApplication* self, void*) { launchHelpURL(self, makerAddress("Forum") + QStringLiteral("/")); }
void downloads(NSApplication* self, void*) { launchHelpURL(self, makerAddress("Website") + QStringLiteral("/download/")); }

void feedback(NSApplication* self, void*)
{
    const NSBundle& bundle = *NSBundle::mainBundle();
    std::optional<QString> subject = NSBundleVireoExtensions::localizedBundleName(bundle);
    if (!subject)
        subject = NSBundleVireoExtensions::bundleName(bundle);
    launchFeedbackURL(self, makerAddress("Website") + QStringLiteral("/redirect.php?id=contact&subject=%@&name=%@&email=%@"),
                      subject);
}

void releaseNotes(NSApplication*, void*)
{
    NSHelpManager::sharedHelpManager().openHelpAnchor(QStringLiteral("_whatsnew"),
                                                      infoString(*NSBundle::mainBundle(), "CFBundleHelpBookName"));
}

bool launchStringURL(NSApplication*, const std::optional<QString>& url)
{
    if (!url)
        return false;
    const QUrl parsed(*url, QUrl::StrictMode);
    // Without a scheme the text is only a relative reference, such as "/support/", and names
    // nothing that can be opened.
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return false;
    return NSWorkspace::sharedWorkspace().openURL(parsed);
}

bool launchHelpURL(NSApplication* self, const std::optional<QString>& url) { return launchStringURL(self, url); }

bool launchFeedbackURL(NSApplication* self, const QString& format, const std::optional<QString>& subject)
{
    return launchFeedbackURL(self, format, subject, false);
}

bool launchFeedbackURL(NSApplication* self, const QString& format, const std::optional<QString>& subject, bool appStore)
{
    // Only Foundation versions before 834 read the user's card for the form.
    std::shared_ptr<ABPerson> card;
    // floor drops the fraction first, so 833.9 still passes as 833 while 834.0 does not. Otherwise
    // the card stays null, and name and e-mail go out empty.
    if (!appStore && std::floor(NSFoundationVersionNumber) <= 833.25)
        card = ABAddressBook::sharedAddressBook().me();
    return launchHelpURL(self, _feedbackURLString(format, subject, card.get(), *NSBundle::mainBundle()));
}

QString _feedbackURLString(const QString& format, const std::optional<QString>& subject, const ABPerson* card,
                           const NSBundle& bundle)
{
    // The system part names the system that runs and its architecture: "Linux 6.1.0 (x86_64)".
    QString text = subject.value_or(QString());
    if (const auto version = infoString(bundle, "CFBundleVersion"))
        text += u' ' + *version;
    // The null application is fine, as getSystemVersionMajor never uses it. The three texts are
    // inserted in one arg call, so a "%1" inside one of them is not replaced again.
    if (const auto system = systemVersion(nullptr))
        text += QStringLiteral(", %1 %2 (%3)").arg(GestaltSystemName(), *system, GestaltMachineArchitecture());

    QString name, email;
    if (card) {
        name = stringByAddingPercentEscapesToURL(ABPersonVireoExtensions::proposedName(*card).value_or(QString()));
        email = ABPersonVireoExtensions::primaryEmail(*card).value_or(QString());
    }
    // The text is escaped only once it is complete, so its spaces and parentheses get the same
    // treatment as the subject.
    return NSStringFromFormat(format, stringByAddingPercentEscapesToURL(text), name, email);
}

bool getSystemVersionMajor(NSApplication*, uint64_t* major, uint64_t* minor, uint64_t* bugFix)
{
    SInt32 value = 0;
    if (Gestalt(gestaltSystemVersion, &value) != noErr)
        return false;
    uint64_t parts[3];
    // The packed value has one hex digit each for minor and bug fix. Above 0x103F the parts are
    // asked for separately, since a part beyond 9 does not fit a decimal digit.
    if (value > 0x103F) {
        SInt32 m = 0, n = 0, b = 0;
        if (Gestalt(gestaltSystemVersionMajor, &m) != noErr || Gestalt(gestaltSystemVersionMinor, &n) != noErr
            || Gestalt(gestaltSystemVersionBugFix, &b) != noErr)
            return false;
        // Going through uint32_t keeps a negative SInt32 from being sign-extended to 64 bits.
        parts[0] = uint64_t(uint32_t(m));
        parts[1] = uint64_t(uint32_t(n));
        parts[2] = uint64_t(uint32_t(b));
    } else {
        // The major number is two decimal digits in the upper byte: 0x1039 gives 10 * 1 + 0 = 10,
        // then 3 and 9, so 10.3.9.
        parts[0] = 10 * ((value >> 12) & 0xF) + ((value >> 8) & 0xF);
        parts[1] = (value >> 4) & 0xF;
        parts[2] = value & 0xF;
    }
    // Results are written only after every query has succeeded, so a failure leaves the caller's
    // variables as they were. A null pointer skips that part.
    if (major)
        *major = parts[0];
    if (minor)
        *minor = parts[1];
    if (bugFix)
        *bugFix = parts[2];
    return true;
}

std::optional<QString> systemVersion(NSApplication* self)
{
    uint64_t major = 0, minor = 0, bugFix = 0;
    if (!getSystemVersionMajor(self, &major, &minor, &bugFix))
        return std::nullopt;
    // "%u" takes 32 bits.
    return QStringLiteral("%1.%2.%3").arg(uint32_t(major)).arg(uint32_t(minor)).arg(uint32_t(bugFix));
}

}  // namespace HelpActions
