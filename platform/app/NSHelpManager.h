#pragma once
// Help books: the application's help book is the HTML pages among its resources, named by
// "CFBundleHelpBookName". An anchor is an element of a page with that id or name; opening it
// opens the page at the anchor in the browser.
#include <QString>
#include <optional>

class NSHelpManager {
public:
    static NSHelpManager& sharedHelpManager();
    // Pages in the user's language are searched first. No book means the application's;
    // another book than the application's is not known. False when nothing was opened.
    bool openHelpAnchor(const QString& anchor, const std::optional<QString>& book);
    // The page and anchor that openHelpAnchor would open, as a file URL with a fragment.
    std::optional<QString> URLForHelpAnchor(const QString& anchor, const std::optional<QString>& book) const;

private:
    NSHelpManager() = default;
};
