#pragma once
// Facts about the running system in the form the platform's Gestalt manager gives them. The
// system version is the running Linux kernel's (uname's release, "6.1.0-18-amd64" is 6.1.0):
// it is the version of the system that actually runs and always has the three numbers.
#include <QString>
#include <cstdint>

#include "platform/foundation/MacTypes.h"

using SInt32 = int32_t;

inline constexpr OSErr gestaltUndefSelectorErr = -5551;
inline constexpr OSErr gestaltDupSelectorErr = -5552;

inline constexpr OSType gestaltSystemVersion = 0x73797376;       // 'sysv'
inline constexpr OSType gestaltSystemVersionMajor = 0x73797331;  // 'sys1'
inline constexpr OSType gestaltSystemVersionMinor = 0x73797332;  // 'sys2'
inline constexpr OSType gestaltSystemVersionBugFix = 0x73797333; // 'sys3'

// 'sysv' is the version in binary-coded decimal (6.1.0 is 0x0610) when its parts fit in that
// form, else 0x9999, which tells the reader to ask 'sys1', 'sys2' and 'sys3'.
OSErr Gestalt(OSType selector, SInt32* response);
// A value of one's own under a selector, answered in place of the system's until deleted
// (the platform lets any program register values this way).
OSErr NewGestaltValue(OSType selector, SInt32 value);
OSErr ReplaceGestaltValue(OSType selector, SInt32 value);
OSErr DeleteGestaltValue(OSType selector);

// The running kernel's name ("Linux") and the machine's architecture ("x86_64", "aarch64").
QString GestaltSystemName();
QString GestaltMachineArchitecture();

// The Foundation version of this platform: a modern one, later than every version that
// still read the user's card for the feedback form.
inline constexpr double NSFoundationVersionNumber = 1953.0;
