#pragma once
/// @file
/// Formats in the platform's style: every "%@" takes the next argument's description, "%%" is a
/// percent sign. NSLog writes the result as one line to standard error.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// The description the platform prints for a value: a string as it is, a number in its shortest
// form, a container as an old-style property list.
QString NSDescription(const QVariant& value);

namespace nslog_detail {

template <class T>
QString describe(const T& value)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, QString>) {
        return value;
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        return value ? QString::fromUtf8(value) : QStringLiteral("(null)");
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        return QString::fromUtf8(value.data(), qsizetype(value.size()));
    } else if constexpr (std::is_same_v<D, QStringView> || std::is_same_v<D, QLatin1String>) {
        return value.toString();
    } else if constexpr (std::is_same_v<D, QChar> || std::is_same_v<D, char16_t>) {
        return QString(QChar(value));
    } else if constexpr (std::is_same_v<D, bool>) {
        return value ? QStringLiteral("1") : QStringLiteral("0");
    } else if constexpr (std::is_enum_v<D>) {
        return QString::number(static_cast<long long>(value));
    } else if constexpr (std::is_integral_v<D>) {
        return QString::number(value);
    } else if constexpr (std::is_floating_point_v<D>) {
        return NSDescription(QVariant(double(value)));
    } else if constexpr (std::is_same_v<D, QUrl>) {
        return value.toString();
    } else if constexpr (std::is_pointer_v<D>) {
        return value ? QStringLiteral("0x%1").arg(quintptr(value), 0, 16) : QStringLiteral("(null)");
    } else if constexpr (std::is_same_v<D, QVariant>) {
        return NSDescription(value);
    } else {
        return NSDescription(QVariant::fromValue(value));
    }
}

template <class T>
QString describe(const std::optional<T>& value)
{
    return value ? describe(*value) : QStringLiteral("(null)");
}

// Character arrays (string literals) decay to const char* above.
template <std::size_t N>
QString describe(const char (&value)[N])
{
    return QString::fromUtf8(value);
}

} // namespace nslog_detail

// Fills the format with the descriptions in order; a "%@" without an argument gives "(null)".
QString NSStringFromFormatList(const QString& format, const QStringList& descriptions);

template <class... A>
QString NSStringFromFormat(const QString& format, const A&... args)
{
    return NSStringFromFormatList(format, QStringList{nslog_detail::describe(args)...});
}

// Writes the text and a line break to standard error and flushes it; while an NSLogCapture
// is open on this thread, keeps it there instead.
void NSLogv(const QString& message);

// Keeps the lines this thread logs while it lives, so that work done on a worker can have
// them written later, in the order of the work. Captures nest; the innermost one keeps.
class NSLogCapture {
public:
    NSLogCapture();
    ~NSLogCapture();
    NSLogCapture(const NSLogCapture&) = delete;
    NSLogCapture& operator=(const NSLogCapture&) = delete;
    const QStringList& lines() const { return lines_; }

private:
    friend void NSLogv(const QString& message);
    QStringList lines_;
    NSLogCapture* outer_;
};

template <class... A>
void NSLog(const QString& format, const A&... args)
{
    NSLogv(NSStringFromFormat(format, args...));
}
