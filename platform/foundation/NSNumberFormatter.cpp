/*
 * Formats numbers through an ICU decimal formatter built once in the constructor from the format's
 * sections and a locale. The zero section is kept apart as finished text, and both stringFrom
 * methods look at it before they call ICU. When construction fails, the formatter stays null and
 * those methods return nothing.
 */
#include "platform/foundation/NSNumberFormatter.h"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QStringList>
#include <cmath>

struct NSNumberFormatter::Private {
    std::unique_ptr<icu::DecimalFormat> format;
    std::optional<QString> zero;
};

namespace {

icu::UnicodeString unicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString qstring(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString NSNumberFormatter::userLocale()
{
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        QString value = qEnvironmentVariable(name);
        if (value.isEmpty())
            continue;
        // "de_DE.UTF-8@euro" becomes "de_DE".
        value = value.section(u'.', 0, 0).section(u'@', 0, 0);
        // Stops the search instead of trying the next variable: LC_ALL=C gives "en_US" even when
        // LANG names another locale.
        if (value.isEmpty() || value == u"C" || value == u"POSIX")
            break;
        return value;
    }
    return QStringLiteral("en_US");
}

NSNumberFormatter::NSNumberFormatter(const QString& format, bool allowsFloats, const QString& locale)
    : d_(std::make_unique<Private>()), allowsFloats_(allowsFloats)
{
    const QStringList sections = format.split(u';');
    QString pattern = sections.value(0);
    if (sections.size() >= 3) {
        // "#,##0;none;(#,##0)" keeps "none" for zero and hands ICU "#,##0;(#,##0)", since ICU
        // reads a second section as the negative one.
        d_->zero = sections[1];
        pattern += u';' + sections[2];
    } else if (sections.size() == 2) {
        pattern += u';' + sections[1];
    }
    const icu::Locale where((locale.isEmpty() ? userLocale() : locale).toUtf8().constData());
    UErrorCode status = U_ZERO_ERROR;
    auto* symbols = new icu::DecimalFormatSymbols(where, status);
    if (U_FAILURE(status)) {
        delete symbols;
        return;
    }
    // The formatter adopts symbols, so they must not be deleted from here on.
    auto decimal = std::make_unique<icu::DecimalFormat>(unicode(pattern), symbols, status);
    if (U_FAILURE(status))
        return;
    // "#,###.#" would write 0.5 as ".5"; a number always shows its units digit.
    decimal->setMinimumIntegerDigits(1);
    if (!allowsFloats)
        decimal->setMaximumFractionDigits(0);
    d_->format = std::move(decimal);
}

NSNumberFormatter::~NSNumberFormatter() = default;

std::optional<QString> NSNumberFormatter::stringFromInteger(int64_t value) const
{
    if (!d_->format)
        return std::nullopt;
    if (value == 0 && d_->zero)
        return *d_->zero;
    icu::UnicodeString out;
    d_->format->format(int64_t(value), out);
    return qstring(out);
}

std::optional<QString> NSNumberFormatter::stringFromDouble(double value) const
{
    if (!d_->format || std::isnan(value))
        return std::nullopt;
    // Rounding comes before the zero test, so that 0.4 also takes the zero section. In the default
    // rounding mode halves go to the even neighbour: 2.5 gives 2.
    if (!allowsFloats_)
        value = std::nearbyint(value);
    if (value == 0 && d_->zero)
        return *d_->zero;
    icu::UnicodeString out;
    d_->format->format(value, out);
    return qstring(out);
}
