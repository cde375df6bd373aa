// Defaults of the sanitizer runtimes for every program of a sanitizer build (the program, the
// tests, the fuzz targets), so that each runs the same way whoever starts it.
extern "C" const char* __asan_default_options()
{
    // Allocations the budget refuses are answered with null, as the C library would.
    return "allocator_may_return_null=1:detect_stack_use_after_return=0:strict_string_checks=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// A leak passed over below says nothing either: what a program prints is part of what the
// tests check.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

// Leaks that are not ours, each inside a library's own code, named by that library.
extern "C" const char* __lsan_default_suppressions()
{
    // The HEVC encoder that the tests use to make HEIF fixtures keeps one buffer per process,
    // and the AV1 encoder that makes their AVIF fixtures loses two when it writes more than 8 bits.
    // The AV1 decoder libheif falls back on when no other is installed loses a few bytes on some
    // damaged pictures (the HEIF module asks for another where there is one).
    // Fontconfig keeps the configuration it loads for Qt's font database until the process
    // ends, and the program never tears Qt down on its way out (an interrupt, a quit).
    return "leak:libx265.so\n"
           "leak:libaom.so\n"
           "leak:libdav1d.so\n"
           "leak:libfontconfig.so\n";
}
