#pragma once
// Whether the tests run under AddressSanitizer, which changes what some of them can observe
// (memory peaks, how a deadly signal ends the process).
#if defined(__SANITIZE_ADDRESS__)
#define DROPSIZE_HAS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DROPSIZE_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef DROPSIZE_HAS_ADDRESS_SANITIZER
#define DROPSIZE_HAS_ADDRESS_SANITIZER 0
#endif

namespace testsupport {
inline constexpr bool kAddressSanitizer = DROPSIZE_HAS_ADDRESS_SANITIZER;
} // namespace testsupport
