#pragma once
// The system's time zone for one test: TZ set, and the C library told at once. Berlin by
// default, which has a clock change to test.
#include <gtest/gtest.h>

#include <ctime>

#include "tests/platform/foundation/TestSupport.h"

namespace testsupport {

class SystemTimeZoneTest : public ::testing::Test {
protected:
    SystemTimeZoneTest() : tz_("TZ", QByteArray("Europe/Berlin")) { tzset(); }
    ~SystemTimeZoneTest() override { tzset(); }

private:
    ScopedEnvironment tz_;
};

} // namespace testsupport
