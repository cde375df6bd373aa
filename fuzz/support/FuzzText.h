#pragma once
// What the text targets share: units taken as they are, and a check that ends the run.
#include <QString>
#include <cstdlib>
#include <string>

namespace fuzztext {

// Every unit as it is: QString::fromUtf16 would take a leading U+FEFF or U+FFFE for a byte-order
// mark and drop it or swap every unit.
inline QString unitsAsString(const std::u16string& units)
{
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

} // namespace fuzztext

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition))     \
            std::abort();     \
    } while (0)
