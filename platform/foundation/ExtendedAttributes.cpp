/*
 * Wraps the Linux extended attribute calls and sorts their errno values into refusal and absence.
 * After a failed call errno must be looked at before another call can change it. The refused flag
 * is only held here; reading, setting and removing do not consult it, so a caller asks
 * extendedAttributesRefused first.
 */
#include "platform/foundation/ExtendedAttributes.h"

#include <atomic>
#include <cerrno>
#include <sys/xattr.h>

namespace FileMetadata {
namespace {

std::atomic<bool> g_refused = false;

} // namespace

std::optional<QByteArray> extendedAttribute(const QByteArray& path, const char* name)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A size of zero asks only for the length. The value may also shrink before the second
        // call, hence the truncation to what was really read.
        const ssize_t size = ::getxattr(path.constData(), name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(qsizetype(size), '\0');
        const ssize_t got = ::getxattr(path.constData(), name, value.data(), size_t(size));
        if (got >= 0) {
            value.truncate(qsizetype(got));
            return value;
        }
        if (errno != ERANGE) // the value grew in between: ask again
            return std::nullopt;
    }
    return std::nullopt;
}

bool setExtendedAttribute(const QByteArray& path, const char* name, const QByteArray& value)
{
    return ::setxattr(path.constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

bool removeExtendedAttribute(const QByteArray& path, const char* name)
{
    return ::removexattr(path.constData(), name) == 0 || isAttributeAbsence(errno);
}

bool isAttributeRefusal(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == ENOSPC ||
           error == E2BIG || error == ERANGE;
}

bool isAttributeAbsence(int error)
{
    // ENOTSUP, EOPNOTSUPP and EPERM count as refusal as well.
    return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

bool extendedAttributesRefused() { return g_refused; }

void setExtendedAttributesRefusedForTesting(bool refused) { g_refused = refused; }

} // namespace FileMetadata
