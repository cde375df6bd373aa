/*
 * Builds the pointer list that the fragment search reads, and shortens a text component with a
 * checksum. A list owns its strings, their Latin-1 bytes and the pointers into those bytes, so a
 * copy is rebuilt from the strings instead of taking over pointers that belong to another list.
 */
#include "Classes/NSURL+VireoPrivate.h"

#include <zlib.h>

namespace urlvireo {

FragmentList::FragmentList(const QStringList& entries) : strings_(entries)
{
    for (const QString& entry : entries) bytes_ << entry.toLatin1();
    for (const QByteArray& b : bytes_) pointers_.push_back(b.constData());
}

FragmentList& FragmentList::operator=(const FragmentList& other)
{
    if (this != &other) {
        FragmentList copy(other.strings_);  // swapping keeps the pointers into the swapped bytes
        strings_.swap(copy.strings_);
        bytes_.swap(copy.bytes_);
        pointers_.swap(copy.pointers_);
    }
    return *this;
}

bool containsLowerFragments(QStringView text, const FragmentList& fragments)
{
    return NSStringTextFinding::fastContainsSubCStrings(text.utf16(), text.size(), fragments.entries(),
                                                        NSStringVireoExtensions::lowerCharsTable());
}

QString shortenedWithCRC(const QString& component, qsizetype keep)
{
    const QByteArray bytes = component.toUtf8();
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    QString head = component.left(qMax<qsizetype>(keep, 0));
    // A cut inside a surrogate pair would leave half a character, so the head gives up one more
    // unit. The checksum covers the whole component either way.
    if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    return head + QStringLiteral("%1").arg(quint32(crc), 8, 16, QLatin1Char('0'));
}

} // namespace urlvireo
