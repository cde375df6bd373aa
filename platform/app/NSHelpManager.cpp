/*
 * Searches the text of the bundle's HTML pages for an element carrying the anchor and has
 * NSWorkspace open the first page that matches, as a file URL with the anchor as its fragment.
 */
#include "platform/app/NSHelpManager.h"

#include "platform/foundation/NSBundle.h"
#include "platform/app/NSWorkspace.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

NSHelpManager& NSHelpManager::sharedHelpManager()
{
    static NSHelpManager manager;
    return manager;
}

std::optional<QString> NSHelpManager::URLForHelpAnchor(const QString& anchor, const std::optional<QString>& book) const
{
    const NSBundle* bundle = NSBundle::mainBundle();
    const QVariant ownBook = bundle->infoDictionary().value(QStringLiteral("CFBundleHelpBookName"));
    if (anchor.isEmpty() || (book && *book != ownBook.toString()))
        return std::nullopt;
    // The anchor is escaped so that its punctuation is taken literally. Case is ignored: "intro"
    // also matches <H2 ID = 'Intro'>.
    const QRegularExpression element(QStringLiteral("<[^>]*\\b(?:id|name)\\s*=\\s*[\"']%1[\"']")
                                         .arg(QRegularExpression::escape(anchor)),
                                     QRegularExpression::CaseInsensitiveOption);
    for (const QString& type : {QStringLiteral("html"), QStringLiteral("htm")}) {
        // Pages ending in html are all tried before those ending in htm, and one that cannot be
        // opened is passed over.
        for (const QString& page : bundle->pathsForResourcesOfType(type)) {
            QFile file(page);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Only the first 4 MiB (4 << 20 = 4194304 bytes) are searched.
            if (QString::fromUtf8(file.read(4 << 20)).contains(element)) {
                QUrl url = QUrl::fromLocalFile(page);
                url.setFragment(anchor);
                return url.toString();
            }
        }
    }
    return std::nullopt;
}

bool NSHelpManager::openHelpAnchor(const QString& anchor, const std::optional<QString>& book)
{
    const std::optional<QString> url = URLForHelpAnchor(anchor, book);
    return url && NSWorkspace::sharedWorkspace().openURL(QUrl(*url));
}
