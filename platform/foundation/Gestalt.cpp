/*
 * Answers a selector from a table of registered values first, and otherwise from uname, which is
 * asked anew each time. The table is one hash for the whole process, shared by Gestalt and the
 * functions that add, replace and delete values. It has no lock of its own, so callers on several
 * threads must keep their calls apart.
 */
#include "platform/foundation/Gestalt.h"

#include <QHash>
#include <QStringList>

#include <sys/utsname.h>

namespace {

// Being a static inside a function, the table is built on first use, so it is ready even for a
// call made during static initialisation.
QHash<OSType, SInt32>& registered()
{
    static QHash<OSType, SInt32> values;
    return values;
}

struct KernelVersion {
    bool known = false;
    SInt32 major = 0, minor = 0, bugFix = 0;
};

// The leading number of each of the first three dot-separated parts of the release.
KernelVersion kernelVersion()
{
    KernelVersion version;
    struct utsname names {};
    if (uname(&names) != 0)
        return version;
    const QStringList parts = QString::fromLatin1(names.release).split(u'.');
    SInt32* fields[] = {&version.major, &version.minor, &version.bugFix};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        const QString& part = parts[i];
        qsizetype digits = 0;
        // Stopping at nine digits keeps the number within 32 bits. The part "0-18-amd64" gives 0.
        while (digits < part.size() && digits < 9 && part[digits].isDigit())
            ++digits;
        // Fields not reached stay 0, and only the first number decides whether the version is
        // known: "6.x" gives 6.0.0.
        if (digits == 0)
            break;
        *fields[i] = part.left(digits).toInt();
        if (i == 0)
            version.known = true;
    }
    return version;
}

SInt32 binaryCodedVersion(const KernelVersion& v)
{
    // Minor and bug fix have one decimal digit each, so 6.12.0 already gives 0x9999, while 12.3.4
    // gives 0x1234.
    if (v.major > 99 || v.minor > 9 || v.bugFix > 9)
        return 0x9999;
    return (v.major / 10) << 12 | (v.major % 10) << 8 | v.minor << 4 | v.bugFix;
}

// The picked pointer leads into the local names, so the text is copied into a QString before
// returning.
QString unameField(char* (*pick)(struct utsname&))
{
    struct utsname names {};
    if (uname(&names) != 0)
        return QString();
    return QString::fromLatin1(pick(names));
}

}  // namespace

OSErr Gestalt(OSType selector, SInt32* response)
{
    if (const auto it = registered().constFind(selector); it != registered().constEnd()) {
        if (response)
            *response = *it;
        return noErr;
    }
    const KernelVersion version = kernelVersion();
    SInt32 value = 0;
    switch (selector) {
    case gestaltSystemVersion: value = binaryCodedVersion(version); break;
    case gestaltSystemVersionMajor: value = version.major; break;
    case gestaltSystemVersionMinor: value = version.minor; break;
    case gestaltSystemVersionBugFix: value = version.bugFix; break;
    default: return gestaltUndefSelectorErr;
    }
    if (!version.known)
        return gestaltUndefSelectorErr;
    if (response)
        *response = value;
    return noErr;
}

OSErr NewGestaltValue(OSType selector, SInt32 value)
{
    // Only registered values count as duplicates; a selector the system answers, such as 'sysv',
    // can still be registered once.
    if (registered().contains(selector))
        return gestaltDupSelectorErr;
    registered().insert(selector, value);
    return noErr;
}

OSErr ReplaceGestaltValue(OSType selector, SInt32 value)
{
    registered().insert(selector, value);
    return noErr;
}

OSErr DeleteGestaltValue(OSType selector)
{
    return registered().remove(selector) ? noErr : gestaltUndefSelectorErr;
}

QString GestaltSystemName()
{
    return unameField([](struct utsname& n) { return n.sysname; });
}

QString GestaltMachineArchitecture()
{
    return unameField([](struct utsname& n) { return n.machine; });
}
