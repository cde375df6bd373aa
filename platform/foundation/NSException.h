#pragma once
// Exceptions that reach a boundary where the platform would log them: one line of the form
// "%@ (%@):\n%@\n%@\n%@" — operation, class, exception name, reason, call-stack symbols.
#include <QString>
#include <QStringList>
#include <exception>

// The exception's name (its demangled type) and the symbols of the current call stack.
QString NSExceptionName(const std::exception& e);
QStringList NSCallStackSymbols();

// Logs the line for an exception caught in `operation` of an object of class `className`.
void NSLogException(const QString& operation, const QString& className, const std::exception& e);
