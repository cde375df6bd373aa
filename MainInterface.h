#pragma once
// The main interface: what the application loads at start — the delegate, the preferences
// panel and the main menu — connected to each other.
class NSApplication;

void loadMainInterface(NSApplication& app);
