#pragma once
/// @file
/// Translating an interface in place: every user-visible text of a menu, window, toolbar or
/// view is taken as a key of a strings table and replaced by its translation; the same walk
/// can instead replace one string by another in every text.
///
/// The element kinds and their Qt classes:
///   menu            QMenu, and the main menu QMenuBar (which has no title of its own)
///   menu item       QAction (also the toolbar item: one QAction serves both, see the .cpp)
///   window          any top-level QWidget (isWindow()); its content view is the widget itself
///   toolbar         QToolBar
///   drawer          QDockWidget
///   box             QGroupBox
///   button          QAbstractButton
///   pop-up button   QComboBox
///   text field      QLineEdit and QLabel
///   text view       QTextEdit and QPlainTextEdit (the views that hold editable text)
///   table view      QTableView
///   matrix          a container widget that owns a QButtonGroup of its cells (radio buttons)
///   tab view        QTabWidget
///   any other QWidget is a generic view.
#include <QString>
#include <QtGlobal>
#include <QList>
#include <optional>

class NSBundle;
class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

using NSUInteger = quint64;

// Modifier bits of a key equivalent. Command is the Ctrl key on Linux, control the Meta
// (Super) key, option the Alt key.
inline constexpr NSUInteger NSShiftKeyMask = NSUInteger(1) << 17;
inline constexpr NSUInteger NSControlKeyMask = NSUInteger(1) << 18;
inline constexpr NSUInteger NSAlternateKeyMask = NSUInteger(1) << 19;
inline constexpr NSUInteger NSCommandKeyMask = NSUInteger(1) << 20;

// The dynamic property of a QAction that names its action, as the interface description
// gives it ("orderFrontCharacterPalette:", "checkForUpdate:").
inline constexpr char kActionProperty[] = "action";
// A QGroupBox whose dynamic property "titlePosition" is 0 shows no title: its title text is
// a name only and is not translated.
inline constexpr char kTitlePositionProperty[] = "titlePosition";

namespace VireoLocalizationExtensions {

using Table = std::optional<QString>;
using Replacement = std::optional<QString>;

// The application's Services menu, which the walks never enter; none by default.
QMenu* servicesMenu();
void setServicesMenu(QMenu* menu);

// Menus.
void localize(QMenu* self);
void localizeUsingTable(QMenu* self, const Table& table);
void localizeUsingTable(QMenu* self, const Table& table, const NSBundle* bundle);
void replaceString(QMenu* self, const QString& string, const Replacement& replacement);
void localizeKeyEquivalents(QMenu* self);
void localizeKeyEquivalentsUsingTable(QMenu* self, const Table& table);
void localizeKeyEquivalentsUsingTable(QMenu* self, const Table& table, const NSBundle* bundle);

void localize(QMenuBar* self);
void localizeUsingTable(QMenuBar* self, const Table& table);
void localizeUsingTable(QMenuBar* self, const Table& table, const NSBundle* bundle);
void replaceString(QMenuBar* self, const QString& string, const Replacement& replacement);
void localizeKeyEquivalents(QMenuBar* self);
void localizeKeyEquivalentsUsingTable(QMenuBar* self, const Table& table);
void localizeKeyEquivalentsUsingTable(QMenuBar* self, const Table& table, const NSBundle* bundle);

// Menu items and toolbar items.
void localize(QAction* self);
void localizeUsingTable(QAction* self, const Table& table);
void localizeUsingTable(QAction* self, const Table& table, const NSBundle* bundle);
void replaceString(QAction* self, const QString& string, const Replacement& replacement);
void localizeKeyEquivalent(QAction* self);
void localizeKeyEquivalentUsingTable(QAction* self, const Table& table);
void localizeKeyEquivalentUsingTable(QAction* self, const Table& table, const NSBundle* bundle);

// Toolbars: Qt toolbars have no palette of allowed items, so these are the current items.
QList<QAction*> localizableItems(QToolBar* self);
void localize(QToolBar* self);
void localizeUsingTable(QToolBar* self, const Table& table);
void localizeUsingTable(QToolBar* self, const Table& table, const NSBundle* bundle);
void replaceString(QToolBar* self, const QString& string, const Replacement& replacement);

// Windows, drawers and views of every kind: the widget's own kind decides (a QMenu, QMenuBar
// or QToolBar given as a QWidget is walked as such).
void localize(QWidget* self);
void localizeUsingTable(QWidget* self, const Table& table);
void localizeUsingTable(QWidget* self, const Table& table, const NSBundle* bundle);
void replaceString(QWidget* self, const QString& string, const Replacement& replacement);
// The second half of a view's walk: its context menu (not for text fields and text views),
// then its subviews.
void _localizeUsingTable(QWidget* self, const Table& table, const NSBundle* bundle);
void _replaceString(QWidget* self, const QString& string, const Replacement& replacement);

// A key-equivalent text such as "CMD_SHIFT_S" (prefixes "CMD_", "CTRL_", "OPT_" or "ALT_",
// "SHIFT_" in any order, then the key): answers the key and, when the text names modifiers,
// sets *mask to them; a text without prefixes leaves *mask as it is.
QString keyEquivalentAndModifierMask(const QString& self, NSUInteger* mask);

// A menu item's key equivalent and modifier mask, read from and written to its shortcut.
QString keyEquivalent(const QAction* item);
NSUInteger keyEquivalentModifierMask(const QAction* item);
// False (the shortcut unchanged) when the key is no key Qt knows; an empty key removes it.
bool setKeyEquivalent(QAction* item, const QString& key, NSUInteger mask);

}  // namespace VireoLocalizationExtensions
