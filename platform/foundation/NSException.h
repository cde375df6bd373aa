#pragma once
/// @file
/// What the platform would have raised. Nothing here throws to a caller: an operation that can
/// "raise" fills an NSException in for its caller to log, and the boundaries that catch C++
/// exceptions log them in the platform's form "%@ (%@):\n%@\n%@\n%@" — operation, class,
/// exception name, reason, call-stack symbols.
#include <QString>
#include <QStringList>
#include <exception>

struct NSException {
    QString name;
    QString reason;
    QStringList callStackSymbols;
};

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSCharacterConversionException = "NSCharacterConversionException";

// The exception's name (its demangled type) and the symbols of the current call stack.
QString NSExceptionName(const std::exception& e);
QStringList NSCallStackSymbols();

// Logs the line for an exception caught in `operation` of an object of class `className`.
void NSLogException(const QString& operation, const QString& className, const std::exception& e);
