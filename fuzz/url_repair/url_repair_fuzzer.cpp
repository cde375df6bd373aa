// Link text as pages, feeds, mail and users give it: repair and resolution against web and file
// bases, strings or paths, pasted text, mail addresses, anchors and standardized strings.
// Credentials put into a URL never change where it leads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Classes/NSURL+Vireo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace NSURLVireoExtensions;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static const NSURL web = *NSURL::URLWithString(QStringLiteral("http://me:pw@www.example.com/a/b.html#!/route"));
    static const NSURL file = NSURL::fileURLWithPath(QStringLiteral("/srv/site/index.html"));
    (void)URLRelativeTo(web, text);
    (void)URLRelativeTo(web, text, false, NSISOLatin1StringEncoding, false);
    (void)URLRelativeTo(file, text);
    (void)URLWithNormalizedStringURL(text);
    (void)URLUtilities::stringByFormattingURL(text);
    (void)URLUtilities::isMailStringURL(text);
    (void)URLUtilities::possibleInternetLocation(text, true);
    (void)URLUtilities::standardizedStringURL(text);
    (void)URLUtilities::stringURLPathExtension(text);
    (void)URLUtilities::stringURLWithoutScheme(text);
    (void)URLUtilities::isEqualToStringURL(text, web.absoluteString());
    (void)URLUtilities::resolveStringURL(text, web);
    (void)URLUtilities::acceptStringURL(text, web);
    (void)URLUtilities::stringURLIsAdvertisement(text);
    // No user name or password can move the host or the path.
    const NSURL withUser = URLForUser(web, text, text);
    if (withUser.host() != web.host() || withUser.rawPath() != web.rawPath()) std::abort();
    if (!text.isEmpty() && (withUser.user() != text || withUser.password() != text)) std::abort();
    (void)URLWithAnchor(web, text);
    if (const OptURL url = NSURL::URLWithString(text)) {
        (void)URLWithoutAnchor(*url);
        (void)displayString(*url);
        (void)title(*url);
        (void)isSearchEngine(*url);
        (void)WebKitURL(*url);
        (void)baseDirectory(*url);
    }
    return 0;
}
