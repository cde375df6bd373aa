#pragma once
// Property lists as QVariant trees: dictionary QVariantMap, array QVariantList, string QString,
// integer qint64, real double, boolean bool, date QDateTime (UTC), data QByteArray.
// XML and binary go through libplist; the old-style text format is parsed here.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

enum NSPropertyListFormat {
    NSPropertyListOpenStepFormat = 1,
    NSPropertyListXMLFormat_v1_0 = 100,
    NSPropertyListBinaryFormat_v1_0 = 200,
};

class NSPropertyListSerialization {
public:
    // Reads any of the three formats; tells which one it was. Absent for anything that is not
    // a whole, well-formed property list.
    static std::optional<QVariant> propertyListWithData(const QByteArray& data,
                                                        NSPropertyListFormat* format = nullptr,
                                                        QString* error = nullptr);
    // Empty when the value holds something a property list cannot (or the format cannot) hold.
    static QByteArray dataWithPropertyList(const QVariant& plist, NSPropertyListFormat format,
                                           QString* error = nullptr);
    static bool propertyListIsValidForFormat(const QVariant& plist, NSPropertyListFormat format);
};

// The value in the canonical types above (int → qint64, QStringList → QVariantList, QVariantHash
// → QVariantMap, …), or absent when it holds a type no property list can hold.
std::optional<QVariant> canonicalPropertyList(const QVariant& value);
// Numbers of any width and booleans (which property lists count as numbers 1 and 0).
bool isPropertyListNumber(const QVariant& value);

// Old-style text: a whole value, or a strings-file body of "key" = "value"; pairs without braces.
std::optional<QVariant> propertyListFromOldStyleText(const QString& text, QString* error = nullptr);
// The text of old-style bytes (a strings file, an old-style property list): a byte-order
// mark decides; without one, UTF-16 shows itself by zero bytes in every other position, and
// anything else is read as UTF-8.
QString oldStyleTextOfData(const QByteArray& data);
// The entries of a strings file read by the same reader: pairs without braces (or one braced
// dictionary), the entries before the first fault kept, the fault and all after it left out.
// `complete`, when given, tells whether the whole text was well formed.
QVariantMap stringsEntriesFromOldStyleText(const QString& text, bool* complete = nullptr);
// Old-style text of the value; with `description` YES numbers, booleans and dates print as the
// platform's descriptions do and a top-level string prints unquoted.
QString oldStyleTextOfPropertyList(const QVariant& plist, bool description = false);

// Whole files.
std::optional<QVariant> propertyListWithContentsOfFile(const QString& path,
                                                       NSPropertyListFormat* format = nullptr);
std::optional<QVariantMap> dictionaryWithContentsOfFile(const QString& path);
bool writePropertyListToFile(const QVariant& plist, const QString& path,
                             NSPropertyListFormat format, bool atomically);
