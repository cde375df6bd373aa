#pragma once
/// @file
/// The platform's whole-string Unicode services: normalization and case mapping, through ICU
/// with the root locale. Case mapping is Unicode's full mapping and may change the length
/// (U+00DF upper-cases to "SS").
#include <QString>
#include <QStringView>

// The platform's normalization form numbers.
inline constexpr int kCFStringNormalizationFormD = 0;
inline constexpr int kCFStringNormalizationFormKD = 1;
inline constexpr int kCFStringNormalizationFormC = 2;
inline constexpr int kCFStringNormalizationFormKC = 3;

// Whether the text is already in the form; false for an unknown form.
bool isUnicodeNormalized(QStringView text, int form);
// The text in the form. Text that is already normal (or an unknown form) comes back as the very
// same string, without a copy: the quick check finds the normal prefix and only the rest is
// normalized.
QString normalizeUnicode(const QString& text, int form);

QString lowercaseUnicode(QStringView text);
QString uppercaseUnicode(QStringView text);
// The first letter of the text in title case, the rest lower-case: the whole text is one word,
// whatever punctuation it holds.
QString titlecaseUnicodeWord(QStringView text);
