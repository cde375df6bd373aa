/*
 * Turns a caught C++ exception into one entry on stderr, joining its demangled type and message
 * with the symbols of the stack at the point of logging, not of the throw.
 */
#include "platform/foundation/NSException.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

QString NSExceptionName(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    // Given no buffer, the demangler allocates the name with malloc, hence the free below.
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : mangled);
    std::free(name);
    return result;
}

QStringList NSCallStackSymbols()
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    QStringList out;
    if (char** symbols = backtrace_symbols(frames, n)) {
        for (int i = 1; i < n; ++i) // leave out this function itself
            out << QString::fromUtf8(symbols[i]);
        // The array and its strings are one block, released by one free.
        std::free(symbols);
    }
    return out;
}

void NSLogException(const QString& operation, const QString& className, const std::exception& e)
{
    const QString line = QStringLiteral("%1 (%2):\n%3\n%4\n%5")
                             .arg(operation, className, NSExceptionName(e), QString::fromUtf8(e.what()),
                                  NSCallStackSymbols().join(QLatin1Char('\n')));
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}
