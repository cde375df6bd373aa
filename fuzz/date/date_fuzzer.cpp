// Date text of any shape through the layout choice, the layouts and the free-form reader.
#include <cstddef>
#include <cstdint>

#include "Classes/NSURL+VireoDate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)Date::date(text);
    (void)Date::dateFromHTTPHeaderValue(text);
    (void)Date::documentDate(text);
    return 0;
}
