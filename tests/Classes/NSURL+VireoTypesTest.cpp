/*
 * Checks the tables that group file extensions and MIME types into families, and the conversions
 * between the two. The family predicates are asked directly, without touching the registry helpers
 * defined here. The conversions can also consult a registry shared by the process, so the tests
 * run them with no registry, with one that knows nothing, and with the one normally installed. A
 * scoped helper swaps the registry and puts the old one back, which keeps the tests independent of
 * their order.
 */
#include <gtest/gtest.h>

#include "Classes/NSURL+Vireo.h"
#include "platform/foundation/NSURLFileTypeMappings.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/URLs.h"

using namespace NSURLVireoExtensions;

namespace {

using testurls::S;

// A registry that knows nothing.
class SilentMappings final : public NSURLFileTypeMappings {
public:
    // Answers with a null string inside a filled optional, unlike the method below, which gives no
    // value at all. The conversion has to treat both as "not known" and go on to its own tables.
    std::optional<QString> preferredExtensionForMIMEType(const QString&) const override { return QString(); }
    std::optional<QString> MIMETypeForExtension(const QString&) const override { return std::nullopt; }
};

// Replaces the shared registry for one scope. The old pointer is saved in the initializer list,
// before the body installs the new one, and holding it keeps that registry alive until the
// destructor restores it. A null pointer is allowed and stands for no registry.
class ScopedMappings {
public:
    explicit ScopedMappings(std::shared_ptr<const NSURLFileTypeMappings> m) : old_(NSURLFileTypeMappings::sharedMappings())
    {
        NSURLFileTypeMappings::setSharedMappings(std::move(m));
    }
    ~ScopedMappings() { NSURLFileTypeMappings::setSharedMappings(old_); }

private:
    std::shared_ptr<const NSURLFileTypeMappings> old_;
};

} // namespace

TEST(URLFileTypes, FamiliesMatchIgnoringCase)
{
    EXPECT_TRUE(isImageType(S("JPG")));
    // Near misses such as "jp", "movies" and "sparseimag" show that a whole extension must match,
    // not a prefix or a longer word. "tar.gz" fails too, as it is not split at the dot.
    EXPECT_FALSE(isImageType(S("jp")));
    EXPECT_TRUE(isImageType(S("ICO")));
    EXPECT_TRUE(isImageType(S("cur")));
    EXPECT_FALSE(isImageType(std::nullopt));
    EXPECT_TRUE(isMarkupType(S("PList")));
    EXPECT_TRUE(isOfficeType(S("Docx")));
    EXPECT_TRUE(isExecutableType(S("EXE")));
    EXPECT_TRUE(isMultimediaType(S("MOVIE")));
    EXPECT_FALSE(isMultimediaType(S("movies")));
    EXPECT_TRUE(isArchiveType(S("SparseImage")));
    EXPECT_TRUE(isArchiveType(S("torrent")));
    EXPECT_FALSE(isArchiveType(S("tar.gz")));
    EXPECT_FALSE(isArchiveType(S("sparseimag")));
    EXPECT_TRUE(EmailSupport::isEmailExtension(S("EMLX")));
    EXPECT_FALSE(EmailSupport::isEmailExtension(S("emlxx")));

    EXPECT_EQ(binaryFileTypes().last(), S("dat"));
    EXPECT_TRUE(binaryFileTypes().contains(S("rtf")) && binaryFileTypes().contains(S("pdf")));
    // With the first two arguments false, neither rtf nor doc is left in the list.
    const QStringList plain = binaryFileTypesIncludingRichText(false, false, true, true, true, true, true);
    EXPECT_FALSE(plain.contains(S("rtf")) || plain.contains(S("doc")));
    // The list keeps duplicates, so its length is not the number of distinct extensions.
    EXPECT_EQ(multimediaTypes().count(S("m3u")), 2);
    EXPECT_EQ(archiveTypes().last(), S("sparseimage"));
    // Even with five of the six flags off the list has 15 entries; skipping 11 leaves the
    // PostScript group in its exact order.
    EXPECT_EQ(officeTypesIncludingMSWord(false, false, false, false, false, true).mid(11),
              QStringList({"postscript", "ps", "eps", "ai"}));
}

TEST(URLFileTypes, DetailedMultimediaTestAsksOnlyTheNamedTables)
{
    const struct {
        const char* extension;
        bool audio, video, embedded;
    } cases[] = {
        // Which single question answers YES.
        {"swf", false, false, true}, {"mp3", true, false, false}, {"QT", false, true, false},
        {"movie", false, true, false}, {"AIFF", true, false, false}, {"rmvb", false, true, false},
        {"dv", false, false, false}, {"txt", false, false, false}, {"moviex", false, false, false},
    };
    // Each call switches on one table, so a row shows which table knows the extension. "swf" is
    // found only as embedded content, and "dv" in none of the three.
    for (const auto& c : cases) {
        EXPECT_EQ(isMultimediaType(S(c.extension), true, false, false), c.audio) << c.extension;
        EXPECT_EQ(isMultimediaType(S(c.extension), false, true, false), c.video) << c.extension;
        EXPECT_EQ(isMultimediaType(S(c.extension), false, false, true), c.embedded) << c.extension;
    }
    // A letter outside ASCII must not be taken for a similar one, even with all three tables
    // asked.
    EXPECT_FALSE(isMultimediaType(QStringLiteral("m\u00DCv"), true, true, true));
}

TEST(URLFileTypes, MIMETypePredicates)
{
    using namespace URLUtilities;
    // Plain text counts as HTML for this predicate.
    EXPECT_TRUE(isHTMLMIMEType(S("text/plain")));
    EXPECT_TRUE(isMarkupMIMEType(S("application/rss+xml")));
    EXPECT_FALSE(isMarkupMIMEType(S("application/RSS")));
    EXPECT_TRUE(isMarkupMIMEType(S("Application/Atom+XML")));
    EXPECT_FALSE(isMarkupMIMEType(std::nullopt));
    EXPECT_TRUE(isJSONMIMEType(S("application/JSON")));
    EXPECT_TRUE(isRTFMIMEType(S("text/richtext")));
    // The rich text check compares case exactly, while the JSON and plain text checks ignore it.
    EXPECT_FALSE(isRTFMIMEType(S("text/RichText")));
    EXPECT_TRUE(isMSOfficeMIMEType(S("application/vnd.ms-excel")));
    EXPECT_TRUE(isMSWordMIMEType(S("application/x-DOCX")));
    EXPECT_TRUE(isMultimediaMIMEType(S("image/x-wmf")));
    EXPECT_TRUE(isStylesheetOrScriptMIMEType(S("text/JavaScript")));
    EXPECT_TRUE(isPlainTextMIMEType(S("TEXT/PLAIN")));
    // The whole string is compared, so a parameter after the type prevents a match.
    EXPECT_FALSE(isPlainTextMIMEType(S("text/plain; charset=utf-8")));
    EXPECT_EQ(stringByAbbreviatingFileURL(S("file://localhost/tmp/x")), S("/tmp/x"));
    EXPECT_EQ(stringByAbbreviatingFileURL(S("file:///tmp/x")), S("/tmp/x"));
    // Only the lower-case scheme is recognized; anything else comes back unchanged.
    EXPECT_EQ(stringByAbbreviatingFileURL(S("FILE:///tmp/x")), S("FILE:///tmp/x"));
}

TEST(URLFileTypes, ConversionsWithoutTheRegistry)
{
    ScopedMappings none(nullptr);
    // "JPE" is translated to image/jpeg, but "MOV" is appended as written and gives video/MOV.
    // Because the extension can become part of the type, one containing a slash, semicolon or line
    // break gives no type. "zip" has none here, though the system's registry knows it.
    const struct {
        const char* extension;
        const char* type;  // null: none
    } cases[] = {
        {"JPE", "image/jpeg"}, {"png", "image/png"}, {"mp3", "audio/mp3"}, {"MOV", "video/MOV"}, {"swf", "application/swf"},
        {"zip", nullptr}, {"pdf", "application/pdf"}, {"eps", "application/postscript"}, {"x/y", nullptr},
        {"png;x", nullptr}, {"png\r\nX-Evil: 1", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> type = MIMETypeExtensions::MIMETypeForExtension(S(c.extension));
        EXPECT_EQ(type.value_or(S("(none)")), S(c.type ? c.type : "(none)")) << c.extension;
    }
    // Capturing starts after the table, so the expected message comes from this one call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(MIMETypeExtensions::extensionForMIMEType(S("image/pjpeg")));  // no registry at all
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Class NSURLFileTypeMappings not found.\n");
}

TEST(URLFileTypes, ConversionsWithARegistry)
{
    {
        // The inner scope ends before the later checks, which need the previous registry back.
        ScopedMappings silent(std::make_shared<SilentMappings>());
        // The registry gives an empty answer, so "jpeg" has to come from the built-in knowledge;
        // image/unknown has nothing to fall back on.
        EXPECT_EQ(MIMETypeExtensions::extensionForMIMEType(S("image/pjpeg")), S("jpeg"));
        EXPECT_EQ(MIMETypeExtensions::extensionForMIMEType(S("IMAGE/PJPG")), S("jpg"));
        EXPECT_FALSE(MIMETypeExtensions::extensionForMIMEType(S("image/unknown")));
        EXPECT_FALSE(MIMETypeExtensions::extensionForMIMEType(std::nullopt));
    }
    // The system's MIME database; parameters do not spoil the lookup.
    EXPECT_EQ(MIMETypeExtensions::extensionForMIMEType(S("image/png; charset=binary")), S("png"));
    EXPECT_EQ(MIMETypeExtensions::MIMETypeForExtension(S("PDF")), S("application/pdf"));
    EXPECT_EQ(MIMETypeExtensions::MIMETypeForExtension(S("zip")), S("application/zip"));
}
