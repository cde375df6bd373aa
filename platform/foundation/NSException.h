#pragma once
// What the platform would have raised: nothing here throws, so an operation that can "raise"
// fills one of these in for its caller to log.
#include <QString>
#include <QStringList>

struct NSException {
    QString name;
    QString reason;
    QStringList callStackSymbols;
};

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSCharacterConversionException = "NSCharacterConversionException";
