#pragma once
/// @file
/// The Help menu's actions: the maker's web pages, the feedback form and the release notes.
/// The maker's addresses are the Info.plist entries "Website" and "Forum".
#include <QString>
#include <cstdint>
#include <optional>

class ABPerson;
class NSBundle;
class NSApplication;

namespace HelpActions {

// "/" of the website, "/support/", "/" of the forum, "/download/".
void website(NSApplication* self, void* sender);
void support(NSApplication* self, void* sender);
void forum(NSApplication* self, void* sender);
void downloads(NSApplication* self, void* sender);
// The contact form with the application's name, version and the running system filled in.
void feedback(NSApplication* self, void* sender);
// The release notes: the anchor "_whatsnew" of the application's help book.
void releaseNotes(NSApplication* self, void* sender);

// Opens the URL in the browser; NO for none and for a string that is no valid URL.
bool launchStringURL(NSApplication* self, const std::optional<QString>& url);
bool launchHelpURL(NSApplication* self, const std::optional<QString>& url);
// Fills the format's three "%@" with the escaped subject text (the subject, our version, the
// running system), the card's name (escaped) and e-mail (as it is), and opens it.
bool launchFeedbackURL(NSApplication* self, const QString& format, const std::optional<QString>& subject);
bool launchFeedbackURL(NSApplication* self, const QString& format, const std::optional<QString>& subject,
                       bool appStore);
// The URL that launchFeedbackURL opens, for the given card (none: empty name and e-mail) and
// the version of the given bundle.
QString _feedbackURLString(const QString& format, const std::optional<QString>& subject, const ABPerson* card,
                           const NSBundle& bundle);

// "major.minor.bugFix" of the running system; none when it cannot be read.
std::optional<QString> systemVersion(NSApplication* self);
bool getSystemVersionMajor(NSApplication* self, uint64_t* major, uint64_t* minor, uint64_t* bugFix);

}  // namespace HelpActions
