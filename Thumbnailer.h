#pragma once
// The thumbnailer that file managers call through the desktop's thumbnailer entry: one file,
// one PNG, and nothing else of the application. No stored setting is read or written, no
// single instance is joined or started, no window or windowing platform is needed and no
// event loop runs, so that it works in the sandbox a thumbnail factory puts it in.
#include "CommandLine.h"

namespace Thumbnailer {

// 0: the PNG was written. 1: the input gave no picture, or the PNG could not be written; one
// line says why and no output file is made. 2: the output has no folder, or would replace
// the input.
int run(const CommandLine::Launch::Thumbnailer& request);

} // namespace Thumbnailer
