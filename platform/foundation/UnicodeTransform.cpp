/*
 * Normalizes text and maps its case by handing Qt's UTF-16 units to ICU without converting them.
 * The normalization calls pick an ICU normalizer by form number, view the text through a read-only
 * alias, and let a quick check settle as much as it can before any slower work. The case calls
 * share one helper that sizes the result buffer and retries once. On an ICU failure the transforms
 * give back the text they were given, and the normalization test answers false.
 */
#include "platform/foundation/UnicodeTransform.h"

#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <limits>

namespace {

const icu::Normalizer2* normalizer(int form)
{
    // The instances are shared singletons owned by ICU, so callers must not delete them.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* result = nullptr;
    switch (form) {
    case kCFStringNormalizationFormD: result = icu::Normalizer2::getNFDInstance(status); break;
    case kCFStringNormalizationFormKD: result = icu::Normalizer2::getNFKDInstance(status); break;
    case kCFStringNormalizationFormC: result = icu::Normalizer2::getNFCInstance(status); break;
    case kCFStringNormalizationFormKC: result = icu::Normalizer2::getNFKCInstance(status); break;
    default: return nullptr;
    }
    return U_SUCCESS(status) ? result : nullptr;
}

// ICU counts units in int32_t while Qt's sizes are wider, so the narrowing casts below hold only
// after this test.
bool fitsICU(QStringView text) { return text.size() <= std::numeric_limits<int32_t>::max(); }

// Read-only ICU view of the units; nothing is copied.
icu::UnicodeString aliasOf(QStringView text)
{
    // The false says the units need not end in NUL. The text must outlive the returned alias.
    return icu::UnicodeString(false, text.utf16(), int32_t(text.size()));
}

// Runs one of ICU's case mappings straight into the result's buffer: a first try with room for
// the text as long as it was, a second with the length ICU asked for.
template <class Mapping>
QString mapCase(QStringView text, Mapping map)
{
    if (text.isEmpty() || !fitsICU(text))
        return text.toString();
    QString out(text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = map(reinterpret_cast<char16_t*>(out.data()), int32_t(out.size()), status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU reports the full length even on overflow: a lone U+00DF has room for 1 unit, asks
        // for 2, and the second run writes "SS". The status must be reset first, since ICU
        // functions do nothing when handed a failure.
        out.resize(length);
        status = U_ZERO_ERROR;
        length = map(reinterpret_cast<char16_t*>(out.data()), int32_t(out.size()), status);
    }
    if (U_FAILURE(status))
        return text.toString();
    out.resize(length);
    return out;
}

} // namespace

bool isUnicodeNormalized(QStringView text, int form)
{
    const icu::Normalizer2* n = normalizer(form);
    if (!n || !fitsICU(text))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = aliasOf(text);
    if (n->spanQuickCheckYes(source, status) == source.length())
        return U_SUCCESS(status);
    // The quick check stops at a "maybe" as well as at a "no", so a short span still needs the
    // full test.
    const bool normal = n->isNormalized(source, status);
    return normal && U_SUCCESS(status);
}

QString normalizeUnicode(const QString& text, int form)
{
    const icu::Normalizer2* n = normalizer(form);
    if (!n || text.isEmpty() || !fitsICU(text))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = aliasOf(text);
    const int32_t normalPrefix = n->spanQuickCheckYes(source, status);
    if (U_FAILURE(status) || normalPrefix == source.length())
        return text;
    // Copies the normal prefix, then appends the rest so that characters meeting at the seam still
    // combine or reorder. For "a" and U+00E9 in form D the prefix is 1 unit and the result 3: "a",
    // "e", U+0301.
    icu::UnicodeString result(source, 0, normalPrefix);
    n->normalizeSecondAndAppend(result, source.tempSubString(normalPrefix), status);
    if (U_FAILURE(status) || result.isBogus())
        return text;
    if (result == source) // the quick check answered "maybe" for text that was normal after all
        return text;
    return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
}

QString lowercaseUnicode(QStringView text)
{
    return mapCase(text, [&](char16_t* dest, int32_t capacity, UErrorCode& status) {
        return u_strToLower(dest, capacity, text.utf16(), int32_t(text.size()), "", &status);
    });
}

QString uppercaseUnicode(QStringView text)
{
    return mapCase(text, [&](char16_t* dest, int32_t capacity, UErrorCode& status) {
        return u_strToUpper(dest, capacity, text.utf16(), int32_t(text.size()), "", &status);
    });
}

QString titlecaseUnicodeWord(QStringView text)
{
    // u_strToTitle has no whole-string option: it would start a word after every hyphen.
    return mapCase(text, [&](char16_t* dest, int32_t capacity, UErrorCode& status) {
        // "o'neil-SMITH" becomes "O'neil-smith".
        return icu::CaseMap::toTitle("", U_TITLECASE_WHOLE_STRING, nullptr, text.utf16(),
                                     int32_t(text.size()), dest, capacity, nullptr, status);
    });
}
