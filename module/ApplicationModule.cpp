// The application as a shared module, libdropsize_application.so: the program loads it for
// every launch but the thumbnailer's, so that only these launches load the windowing toolkit,
// D-Bus and the network. The libraries linked into it stay its own (--exclude-libs), apart from
// the program's copies; this entry is all it exports.
#include "ApplicationMain.h"

extern "C" __attribute__((visibility("default"))) int dropsize_application_main(int argc, char** argv)
{
    return applicationMain(argc, argv);
}
