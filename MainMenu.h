#pragma once
// The main menu, made from its interface description Resources/MainMenu.plist and placed on
// the preferences panel's window, with every item connected to what its action names.
#include <QString>
#include <functional>

class PreferencesPanel;
class QMenuBar;

namespace MainMenu {

// `checkForUpdate` is the application delegate's action. The menu is not localized here:
// the delegate does that before launching finishes.
QMenuBar* load(PreferencesPanel* panel, std::function<void()> checkForUpdate);

// The version the application shows everywhere (--version, the About box): the bundle's
// "CFBundleVersion", else the one it was built as.
QString applicationVersion();
// The About box's text.
QString aboutText();

}  // namespace MainMenu
