// File-type families by extension, MIME-type predicates and the conversions between them.
#include "Classes/NSURL+Vireo.h"

#include <cstring>

#include "Classes/NSImage+Vireo.h"
#include "Classes/NSURL+VireoPrivate.h"
#include "platform/foundation/NSURLFileTypeMappings.h"

using namespace urlvireo;

namespace {

// The number in each of these names is the length of its entries, and isMultimediaType picks the
// list by the extension's length. A new entry has to go into the list of its own length: a
// four-letter word placed in kMultimedia3 would never be found, because it is looked up in
// kMultimedia4 alone.
const QStringList kMultimedia2{"ra", "rm", "qt", "au", "dv"};
const QStringList kMultimedia3{
    "avi", "vfw", "swf", "swa", "viv", "ram", "wmv", "wma", "asf", "asx", "wvx", "mov", "mqv", "mpe", "mpm", "mpa", "mpv",
    "m1v", "m1a", "m1s", "m15", "m2v", "m2a", "m3u", "m75", "mpg", "mp2", "mp3", "m3u", "m4a", "m4b", "m4v", "mp4", "m4p",
    "aif", "wav", "snd", "mid", "rmi", "3gp", "3g2", "flc", "bwf", "pls", "cel", "gsm", "dvd", "qht", "amr", "aac", "sdp",
    "atr", "dif", "sdv", "sd2", "smf", "smi", "caf", "kar", "amc", "sml", "qtz", "flv", "fid", "f4v"};
const QStringList kMultimedia4{"moov", "mpeg", "mpv2", "mpga", "divx", "aiff", "aifc", "midi", "3gpp",
                               "3gp2", "qtpf", "adts", "skin", "smil", "rtsp", "cdda", "qhtm", "rmvb"};
const QStringList kMultimedia5{"movie"};

// Grouped by entry length for the switch in isArchiveType; a new length needs a list here, a case
// there and a place in archiveTypes. "smi" stands here and in kMultimedia3, so it counts as
// archive and as multimedia.
const QStringList kArchive2{"gz", "bz", "7z"};
const QStringList kArchive3{"tgz", "tar", "tbz", "bz2", "bin", "hqx", "sit", "zip", "jar", "dmg",
                            "smi", "img", "lha", "lzh", "iso", "rar", "arj"};
const QStringList kArchive4{"sitx", "gzip", "bzip"};
const QStringList kArchive5{"bzip2", "bzip5"};
const QStringList kArchive7{"torrent"};
const QStringList kArchive11{"sparseimage"};

// The detailed test's tables, lower-case ASCII.
constexpr const char* kAudio2[] = {"ra", "au"};
// These tables are narrower than the kMultimedia lists: "dv" is in kMultimedia2 but in none of
// them, so the one-argument test accepts it and the detailed one refuses it whatever the flags.
constexpr const char* kVideo2[] = {"rm", "qt"};
constexpr const char* kAudio3[] = {"ram", "wma", "mp3", "m3u", "m4a", "mpa", "m4p", "aif", "m2a", "wav", "snd", "mid", "rmi"};
constexpr const char* kVideo3[] = {"mp2", "mpe", "wmv", "asf", "asx", "mov", "avi", "mpe", "m1v", "mp4",
                                   "m2v", "mpg", "3g2", "flc", "wvx", "flv", "m4v", "f4v", "fid"};
constexpr const char* kEmbedded3[] = {"swf", "viv"};
constexpr const char* kAudio4[] = {"aifc", "aiff", "mpga", "midi"};
constexpr const char* kVideo4[] = {"mpeg", "divx", "moov", "mpv2", "rmvb"};

// N is deduced from the table, so no length has to be passed. The comparison is exact: the word
// must already be lower case and NUL-terminated, which the detailed isMultimediaType sees to.
template <std::size_t N>
bool inTable(const char* word, const char* const (&table)[N])
{
    for (const char* entry : table)
        if (std::strcmp(word, entry) == 0) return true;
    return false;
}

bool inList(const QStringList& list, const std::optional<QString>& extension)
{
    return extension && list.contains(*extension, Qt::CaseInsensitive);
}

QStringList joined(std::initializer_list<const QStringList*> lists)
{
    QStringList out;
    for (const QStringList* l : lists) out += *l;
    return out;
}

// Whether the extension is a plain token that may stand in a MIME type.
bool isPlainToken(const QString& extension)
{
    if (extension.isEmpty()) return false;
    // A slash or semicolon would change how the built type is read: "x;y" would turn into a
    // subtype with a parameter. The bound 0x21 shuts out the control characters and the space,
    // 0x7F is DEL, and isSpace catches white space beyond ASCII.
    for (const QChar c : extension)
        if (c == u'/' || c == u';' || c.unicode() < 0x21 || c.unicode() == 0x7F || c.isSpace()) return false;
    return true;
}

// Shared by both conversions, which go on differently: extensionForMIMEType gives up, while
// MIMETypeForExtension falls back to its own rules.
void logMissingMappings()
{
    NSLog(QStringLiteral("Class %@ not found."), QStringLiteral("NSURLFileTypeMappings"));
}

} // namespace

namespace NSURLVireoExtensions {

const QStringList& imageTypes()
{
    static const QStringList list{"jpeg", "jpe", "jpg", "jfif", "ief", "gif", "png", "bmp", "tiff", "tif", "ras",
                                  "cmx", "ico", "cur", "pnm", "pbm", "pgm", "ppm", "rgb", "xbm", "xwd", "cod", "mjpg"};
    return list;
}

const QStringList& markupTypes()
{
    static const QStringList list{"sgm", "sgml", "dtd", "xml", "xsl", "xslt", "xbl", "ent", "wml", "opml",
                                  "plist", "sdef", "ooutline", "idata", "xmloutline", "rss", "rdf", "rsd", "tbx"};
    return list;
}

const QStringList& richTextTypes()
{
    static const QStringList list{"rtf", "rtfd"};
    return list;
}

const QStringList& executableTypes()
{
    static const QStringList list{"class", "exe"};
    return list;
}

const QStringList& officeTypes()
{
    static const QStringList list = officeTypesIncludingMSWord(true, true, true, true, true, true);
    return list;
}

const QStringList& binaryFileTypes()
{
    // Caches the widest list. It copies the file-level lists above on the first call, so that call
    // must come after this file's globals have been initialised, not from another file's static
    // initialiser.
    static const QStringList list = binaryFileTypesIncludingRichText(true, true, true, true, true, true, true);
    return list;
}

QStringList multimediaTypes()
{
    return joined({&kMultimedia2, &kMultimedia3, &kMultimedia4, &kMultimedia5});
}

QStringList archiveTypes()
{
    return joined({&kArchive2, &kArchive3, &kArchive4, &kArchive5, &kArchive7, &kArchive11});
}

QStringList officeTypesIncludingMSWord(bool msWord, bool openOffice, bool starOffice, bool wordPerfect, bool pdf,
                                       bool postScript)
{
    // These spreadsheet and presentation extensions are present whatever the flags say; the flags
    // only add to them. With all six false the result is still these eleven entries.
    QStringList list{"xls", "xlsx", "xla", "xlc", "xlm", "xlt", "xlw", "pps", "pot", "ppt", "pptx"};
    if (msWord) list << "word" << "doc" << "docm" << "docx" << "dot" << "dotm" << "dotx";
    if (openOffice) list << "odt" << "ott";
    if (starOffice) list << "stw" << "sxw";
    if (wordPerfect) list << "wpd";
    if (pdf) list << "pdf";
    if (postScript) list << "postscript" << "ps" << "eps" << "ai";
    return list;
}

QStringList binaryFileTypesIncludingRichText(bool richText, bool msWord, bool openOffice, bool starOffice,
                                             bool wordPerfect, bool pdf, bool postScript)
{
    // Images, multimedia, archives and executables are unconditional, as is "dat" below; the flags
    // govern rich text and the office families. The office flags must be passed on in the order
    // officeTypesIncludingMSWord takes them: since all are bool, a swapped pair would compile
    // unnoticed.
    QStringList list = imageTypes() + multimediaTypes() + archiveTypes() + executableTypes()
                       + officeTypesIncludingMSWord(msWord, openOffice, starOffice, wordPerfect, pdf, postScript);
    if (richText) list += richTextTypes();
    list << "dat";
    return list;
}

bool isImageType(const OptString& extension) { return inList(imageTypes(), extension); }
bool isMarkupType(const OptString& extension) { return inList(markupTypes(), extension); }
bool isRichTextType(const OptString& extension) { return inList(richTextTypes(), extension); }
bool isOfficeType(const OptString& extension) { return inList(officeTypes(), extension); }
bool isExecutableType(const OptString& extension) { return inList(executableTypes(), extension); }
bool isBinaryFileType(const OptString& extension) { return inList(binaryFileTypes(), extension); }

// Looks only at the list for the extension's length, so it gives the same answer as a search of
// multimediaTypes() with fewer comparisons. "mp3" has length 3 and is sought in kMultimedia3; an
// empty extension or one of six characters ends in the default.
bool isMultimediaType(const OptString& extension)
{
    if (!extension) return false;
    switch (extension->size()) {
    case 2: return inList(kMultimedia2, extension);
    case 3: return inList(kMultimedia3, extension);
    case 4: return inList(kMultimedia4, extension);
    case 5: return inList(kMultimedia5, extension);
    default: return false;
    }
}

bool isMultimediaType(const OptString& extension, bool audio, bool video, bool embedded)
{
    // Lengths 2 to 5 are the ones the tables hold. The bound also keeps the copy within the
    // buffer: five characters at most leave the sixth byte of word as the terminating zero that
    // strcmp needs.
    if (!extension || extension->size() < 2 || extension->size() > 5) return false;  // before the copy
    char word[6] = {};
    for (qsizetype i = 0; i < extension->size(); ++i) {
        const char16_t c = NSStringVireoExtensions::lowerCharsTable()[(*extension)[i].unicode()];
        // Has to come before the narrowing to char: U+0161 would otherwise be cut to 0x61 and pass
        // for the letter a.
        if (c >= 0x80) return false;  // no table holds anything but ASCII
        word[i] = char(c);
    }
    switch (extension->size()) {
    case 2:
        return (audio && inTable(word, kAudio2)) || (video && inTable(word, kVideo2));
    case 3:
        return (audio && inTable(word, kAudio3)) || (video && inTable(word, kVideo3)) || (embedded && inTable(word, kEmbedded3));
    case 4:
        return (audio && inTable(word, kAudio4)) || (video && inTable(word, kVideo4));
    default:
        return video && std::strcmp(word, "movie") == 0;
    }
}

bool isArchiveType(const OptString& extension)
{
    if (!extension) return false;
    switch (extension->size()) {
    case 2: return inList(kArchive2, extension);
    case 3: return inList(kArchive3, extension);
    case 4: return inList(kArchive4, extension);
    case 5: return inList(kArchive5, extension);
    case 7: return inList(kArchive7, extension);
    case 11: return inList(kArchive11, extension);
    default: return false;
    }
}

} // namespace NSURLVireoExtensions

namespace EmailSupport {
bool isEmailExtension(const std::optional<QString>& extension)
{
    return extension && (equalNoCase(*extension, u"eml") || equalNoCase(*extension, u"emlx"));
}
} // namespace EmailSupport

namespace MIMETypeExtensions {

OptString extensionForMIMEType(const OptString& type)
{
    if (!type) return std::nullopt;
    const std::shared_ptr<const NSURLFileTypeMappings> mappings = NSURLFileTypeMappings::sharedMappings();
    if (!mappings) {
        logMissingMappings();
        return std::nullopt;
    }
    // Parameters are cut off before the lookup: "text/html; charset=utf-8" becomes "text/html".
    const QString bare = stringByTrimmingWhiteSpaces(type->section(u';', 0, 0));
    if (const OptString extension = mappings->preferredExtensionForMIMEType(bare); extension && !extension->isEmpty())
        return extension;
    if (equalNoCase(bare, u"image/pjpg")) return QStringLiteral("jpg");
    if (equalNoCase(bare, u"image/pjpeg")) return QStringLiteral("jpeg");
    return std::nullopt;
}

OptString MIMETypeForExtension(const OptString& extension)
{
    // The extension ends up as the subtype in several returns below, so anything that is not a
    // plain token is refused before even the mappings are asked.
    if (!extension || !isPlainToken(*extension)) return std::nullopt;
    const QString& ext = *extension;
    if (const std::shared_ptr<const NSURLFileTypeMappings> mappings = NSURLFileTypeMappings::sharedMappings()) {
        if (const OptString type = mappings->MIMETypeForExtension(ext); type && !type->isEmpty()) return type;
    } else {
        logMissingMappings();
    }
    // Asked before the image test, so an extension that both tests accept gets its application/
    // type. What passes this test but not isRealPDFExtension is answered as PostScript.
    if (NSImageVireoExtensions::isPDFExtension(ext, std::nullopt))
        return NSImageVireoExtensions::isRealPDFExtension(ext, std::nullopt) ? QStringLiteral("application/pdf")
                                                                             : QStringLiteral("application/postscript");
    if (NSImageVireoExtensions::isImageExtension(ext, std::nullopt)) {
        if (equalNoCase(ext, u"jpg") || equalNoCase(ext, u"jpe") || equalNoCase(ext, u"jpeg")) return QStringLiteral("image/jpeg");
        return QStringLiteral("image/") + ext;
    }
    // Audio, then video, then embedded, each in its own call so that the flag that matched tells
    // the prefix. By the third call video has already failed, so only the embedded table can
    // match: "swf" gives "application/swf".
    if (NSURLVireoExtensions::isMultimediaType(ext, true, false, false)) return QStringLiteral("audio/") + ext;
    if (NSURLVireoExtensions::isMultimediaType(ext, false, true, false)) return QStringLiteral("video/") + ext;
    if (NSURLVireoExtensions::isMultimediaType(ext, false, true, true)) return QStringLiteral("application/") + ext;
    return std::nullopt;
}

} // namespace MIMETypeExtensions

namespace URLUtilities {

namespace {
// The text must be NUL-terminated, as the view measures its length. These helpers answer false for
// an absent type, which lets the predicates below skip that check. All but hasExact ignore case.
bool has(const OptString& s, const char16_t* text) { return s && containsNoCase(*s, QStringView(text)); }
bool hasExact(const OptString& s, const char16_t* text) { return s && s->contains(QStringView(text)); }
bool begins(const OptString& s, const char16_t* text) { return s && hasPrefixNoCase(*s, QStringView(text)); }
bool ends(const OptString& s, const char16_t* text) { return s && hasSuffixNoCase(*s, QStringView(text)); }
bool equals(const OptString& s, const char16_t* text) { return s && equalNoCase(*s, QStringView(text)); }
} // namespace

bool isMarkupMIMEType(const OptString& self)
{
    // Every text/ type counts, "text/plain" included. Under application/ a fragment anywhere is
    // enough, so "application/xhtml+xml" passes, while "image/svg+xml" does not, because its
    // prefix is neither of the two.
    return begins(self, u"text/")
           || (begins(self, u"application/")
               && (has(self, u"htm") || has(self, u"sgml") || has(self, u"xml") || hasExact(self, u"rdf")
                   || hasExact(self, u"rss") || has(self, u"rsd") || has(self, u"atom")));
}
bool isHTMLMIMEType(const OptString& self) { return begins(self, u"text/") || has(self, u"htm"); }
// A suffix test: "application/json" passes, "application/ld+json" and "application/json;
// charset=utf-8" do not.
bool isJSONMIMEType(const OptString& self) { return ends(self, u"/json"); }
bool isWebArchiveMIMEType(const OptString& self) { return equals(self, u"application/x-webarchive"); }
bool isImageMIMEType(const OptString& self) { return begins(self, u"image/"); }
bool isTextMIMEType(const OptString& self) { return begins(self, u"text/"); }
bool isPlainTextMIMEType(const OptString& self) { return equals(self, u"text/plain"); }
bool isStylesheetOrScriptMIMEType(const OptString& self)
{
    return has(self, u"css") || has(self, u"javascript") || has(self, u"pointplus");
}
bool isRTFMIMEType(const OptString& self)
{
    return ends(self, u"/rtf") || ends(self, u"/x-rtf") || hasExact(self, u"richtext");
}
bool isPDFMIMEType(const OptString& self) { return ends(self, u"/pdf") || ends(self, u"/x-pdf"); }
bool isPostScriptMIMEType(const OptString& self) { return ends(self, u"/postscript") || ends(self, u"/x-postscript"); }
bool isMSWordMIMEType(const OptString& self)
{
    // The short names are matched at the end only, since "/doc" anywhere would also accept
    // "application/docbook+xml".
    return has(self, u"msword") || ends(self, u"/doc") || ends(self, u"/docx") || ends(self, u"/x-doc")
           || ends(self, u"/x-docx") || ends(self, u"/dot") || ends(self, u"/x-dot");
}
bool isMSPowerPointMIMEType(const OptString& self)
{
    return has(self, u"powerpoint") || has(self, u"/ppt") || has(self, u"/x-ppt");
}
bool isMSExcelMIMEType(const OptString& self) { return has(self, u"excel") || has(self, u"/xls") || has(self, u"/x-xls"); }
bool isMSOfficeMIMEType(const OptString& self)
{
    return isMSWordMIMEType(self) || isMSPowerPointMIMEType(self) || isMSExcelMIMEType(self);
}
bool isOpenOfficeMIMEType(const OptString& self) { return has(self, u"/vnd.oasis.opendocument.text"); }
bool isStarOfficeMIMEType(const OptString& self) { return has(self, u"/vnd.sun.xml.writer"); }
bool isMultimediaMIMEType(const OptString& self)
{
    if (begins(self, u"audio/") || begins(self, u"video/")) return true;
    for (const char16_t* t : {u"/wmf", u"/x-wmf", u"/asf", u"/x-asf", u"/asx", u"/x-asx", u"msmetafile"})
        if (has(self, t)) return true;
    return false;
}

QString stringByAbbreviatingFileURL(const QString& self)
{
    if (self.startsWith(QStringLiteral("file://localhost/"))) return self.mid(16);
    if (self.startsWith(QStringLiteral("file:///"))) return self.mid(7);
    return self;
}

} // namespace URLUtilities
