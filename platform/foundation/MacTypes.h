#pragma once
/// @file
/// The platform's basic result type, shared by every interface that reports its errors this way.
#include <cstdint>

using OSErr = int16_t;
using OSType = uint32_t;
inline constexpr OSErr noErr = 0;
