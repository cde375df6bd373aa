// Dropsize: makes thumbnails of the pictures, documents and movies it is given.
//
// The program itself answers only the thumbnailer, which file managers start once per file:
// it links Qt's core and the codecs and nothing of the window, so that each call starts in a
// few milliseconds. Everything else is the application module, loaded here on first need.
#include <cstdio>
#include <cstring>

#include "CommandLine.h"
#include "Thumbnailer.h"
#include "platform/codecs/SharedModule.h"

namespace {

using ApplicationEntry = int (*)(int, char**);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "-thumbnailer") == 0) {
        QString error;
        const std::optional<CommandLine::Launch> launch = CommandLine::parse(argc, argv, &error);
        if (!launch || !launch->thumbnailer) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 2;
        }
        return Thumbnailer::run(*launch->thumbnailer);
    }
    const auto entry = reinterpret_cast<ApplicationEntry>(sharedModuleSymbol("application", "dropsize_application_main"));
    if (!entry) {
        std::fprintf(stderr, "dropsize: cannot load its application module (libdropsize_application.so)\n");
        return 1;
    }
    return entry(argc, argv);
}
