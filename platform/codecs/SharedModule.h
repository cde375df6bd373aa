#pragma once
// Parts that pull in heavy libraries (movies, some documents and pictures) are shared modules,
// libdropsize_<name>.so, opened on first use: a run that never needs one never loads it.
// Looked for in $DROPSIZE_MODULE_PATH (folders separated by ":"), then in the install's
// library folder beside the program, then in the build tree.

// The module's entry `symbol`, the module opened once per process; null when it cannot be
// found or opened.
void* sharedModuleSymbol(const char* name, const char* symbol);

// Whether the module `name` has been opened in this process.
bool sharedModuleIsLoaded(const char* name);

// The module's interface: what its entry `symbol` answers, when its `version` field is the one
// this build expects; null otherwise.
template <class Interface>
const Interface* sharedModuleInterface(const char* name, const char* symbol, int version)
{
    using Entry = const Interface* (*)();
    const auto entry = reinterpret_cast<Entry>(sharedModuleSymbol(name, symbol));
    const Interface* interface = entry ? entry() : nullptr;
    return interface && interface->version == version ? interface : nullptr;
}
