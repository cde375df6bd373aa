#pragma once
// JSON Lines for programs to read: one object a line, written as it goes. Text is taken as the
// bytes a file name is made of: valid UTF-8 passes as it is, and every byte that is not part of
// valid UTF-8 becomes the escape \udcXX of the lone surrogate U+DC00 + byte, the convention
// that Python's surrogateescape and our own file names follow, so that no name is lost.
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace JSONLines {

// A JSON string (with its quotes) of the bytes.
QByteArray quoted(const QByteArray& bytes);
// The same of a name or text, through its file-system bytes.
QByteArray quoted(const QString& text);

// One value of an object: text, a whole number, a number (three decimals), true or false, or null.
using Value = std::variant<std::nullptr_t, QString, qint64, double, bool>;
// An object of the fields in order, as one line without its line break.
QByteArray object(const std::vector<std::pair<const char*, Value>>& fields);

// Writes whole lines to a file descriptor; the first write that fails is remembered and later
// lines are dropped, so that the caller says once that the report is incomplete.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    // Writes the line and its line break; false once any write failed.
    bool write(const QByteArray& line);
    // 0, or the errno of the write that failed.
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

} // namespace JSONLines
