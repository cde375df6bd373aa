#pragma once
// URLs for the tests, written as UTF-8 literals.
#include <gtest/gtest.h>

#include <QString>

#include "platform/foundation/NSURL.h"

namespace testurls {

inline QString S(const char* s)
{
    return QString::fromUtf8(s);
}

// The URL of a text that must parse; otherwise the failure is recorded and the empty URL
// stands in, so the test goes on.
inline NSURL U(const char* s)
{
    const std::optional<NSURL> url = NSURL::URLWithString(S(s));
    EXPECT_TRUE(url) << s;
    return url.value_or(*NSURL::URLWithString(QString()));
}

} // namespace testurls
