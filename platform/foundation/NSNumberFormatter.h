#pragma once
/// @file
/// Number formatting over ICU with the platform's format strings: up to three sections,
/// "positive;zero;negative", each an ICU decimal pattern ("#,###.#"). ICU takes no zero
/// section, so zero is written from that section here. Integers are formatted as 64-bit
/// values, so that every digit stays.
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>


class NSNumberFormatter {
public:
    // `locale` is an ICU locale name ("en_US", "de"); empty takes the user's.
    NSNumberFormatter(const QString& format, bool allowsFloats, const QString& locale = QString());
    ~NSNumberFormatter();
    NSNumberFormatter(const NSNumberFormatter&) = delete;
    NSNumberFormatter& operator=(const NSNumberFormatter&) = delete;

    // The locale that the user chose for numbers: LC_ALL, else LC_NUMERIC, else LANG, without
    // encoding and modifier; "C", "POSIX" and nothing give "en_US".
    static QString userLocale();

    bool allowsFloats() const { return allowsFloats_; }
    // Absent when the pattern could not be used.
    std::optional<QString> stringFromInteger(int64_t value) const;
    // Without floats the value is rounded to an integer first.
    std::optional<QString> stringFromDouble(double value) const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
    bool allowsFloats_;
};
