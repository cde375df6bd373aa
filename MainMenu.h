#pragma once
// The main menu, made from its interface description Resources/MainMenu.plist and placed on
// the preferences panel's window, with every item connected to what its action names.
#include <functional>

class PreferencesPanel;
class QMenuBar;

namespace MainMenu {

// `checkForUpdate` is the application delegate's action. The menu is not localized here:
// the delegate does that before launching finishes.
QMenuBar* load(PreferencesPanel* panel, std::function<void()> checkForUpdate);

}  // namespace MainMenu
