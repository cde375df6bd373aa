#pragma once
// Strings built unit for unit: from a list, for texts that hold what a source literal cannot
// (lone surrogates), or from a literal (QString::fromUtf16 would take a leading U+FEFF or
// U+FFFE for a byte-order mark). Both make heap strings: a literal's static data is never
// "shared" with a copy of it.
#include <QString>
#include <initializer_list>
#include <string>

inline QString units(std::initializer_list<char16_t> list)
{
    return QString(reinterpret_cast<const QChar*>(list.begin()), qsizetype(list.size()));
}

inline QString u16(const char16_t* text)
{
    return QString(reinterpret_cast<const QChar*>(text), qsizetype(std::char_traits<char16_t>::length(text)));
}

// Units the way a failing assertion should show them: printable ASCII as it is, the rest as
// U+XXXX.
inline std::string shown(const QString& s)
{
    std::string out;
    for (QChar c : s) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += char(c.unicode());
        else
            out += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper().toStdString();
    }
    return out;
}
