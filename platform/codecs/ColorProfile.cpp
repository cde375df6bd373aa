/*
 * Turns pixels into sRGB through lcms2, by one of two routes. Pictures with an embedded grey or
 * RGB profile go through convertToSRGB, which rewrites the raster in place and leaves it untouched
 * if the profile cannot serve. CMYK samples go through a CMYKConverter, which settles on its
 * transform when constructed: the picture's own, a stock one shared by the process, or none, in
 * which case convert falls back on plain arithmetic. Small owning wrappers release the lcms
 * handles, so early returns need no cleanup.
 */
#include "platform/codecs/ColorProfile.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <lcms2.h>

namespace codecs::color {

namespace {

struct Profile {
    cmsHPROFILE handle = nullptr;
    explicit Profile(cmsHPROFILE h) : handle(h) {}
    // An ICC header alone takes 128 bytes, so anything shorter, empty data included, gives a null
    // handle without asking lcms.
    Profile(const QByteArray& icc)
        : handle(icc.size() >= 128 ? cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()))
                                   : nullptr)
    {
    }
    ~Profile()
    {
        if (handle)
            cmsCloseProfile(handle);
    }
    // A copy would close the same handle twice.
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    explicit operator bool() const { return handle != nullptr; }
};

struct Transform {
    cmsHTRANSFORM handle = nullptr;
    explicit Transform(cmsHTRANSFORM h) : handle(h) {}
    ~Transform()
    {
        if (handle)
            cmsDeleteTransform(handle);
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    explicit operator bool() const { return handle != nullptr; }
};

QString description(cmsHPROFILE p)
{
    char text[256] = {};
    const cmsUInt32Number n = cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
    if (n == 0)
        return {};
    return QString::fromLatin1(text).trimmed();
}

// Profiles that merely restate sRGB need no work.
bool isSRGB(cmsHPROFILE p) { return description(p).contains(QLatin1String("sRGB")); }

// A press profile for CMYK pictures that carry none.
QByteArray stockCMYKProfile()
{
    // Runs once, on first use; an empty result is kept as well, so the files are not looked for
    // again.
    static const QByteArray bytes = [] {
        const char* candidates[] = {
            "/usr/share/color/icc/ghostscript/default_cmyk.icc",
            "/usr/share/color/icc/ghostscript/ps_cmyk.icc",
        };
        for (const char* path : candidates) {
            QFile f(QString::fromLatin1(path));
            if (f.open(QIODevice::ReadOnly)) {
                QByteArray b = f.readAll();
                // A file that opens but holds no CMYK profile is passed over for the next
                // candidate.
                if (profileSpace(b) == ProfileSpace::CMYK)
                    return b;
            }
        }
        return QByteArray();
    }();
    return bytes;
}

} // namespace

namespace {

// The colour space a profile's header names, as the number it is: lcms hands the header's four
// bytes out as its enumeration whatever they hold, and a value outside it may not be loaded as
// one.
uint32_t colourSpaceOf(cmsHPROFILE p) { return uint32_t(cmsGetColorSpace(p)); }

} // namespace

ProfileSpace profileSpace(const QByteArray& icc)
{
    Profile p(icc);
    if (!p)
        return ProfileSpace::None;
    switch (colourSpaceOf(p.handle)) {
    case cmsSigRgbData:
        return ProfileSpace::RGB;
    case cmsSigGrayData:
        return ProfileSpace::Gray;
    case cmsSigCmykData:
        return ProfileSpace::CMYK;
    default:
        return ProfileSpace::Other;
    }
}

QString profileName(const QByteArray& icc)
{
    Profile p(icc);
    return p ? description(p.handle) : QString();
}

namespace {

// The sRGB colour of every grey level under a grey profile.
bool grayTable(cmsHPROFILE in, uint8_t (&table)[256][3])
{
    Profile out(cmsCreate_sRGBProfile());
    if (!out)
        return false;
    Transform t(cmsCreateTransform(in, TYPE_GRAY_8, out.handle, TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
    if (!t)
        return false;
    // One pass over all 256 levels makes each grey pixel a table lookup later; TYPE_RGB_8 packs
    // three bytes per level, which is exactly the layout of the table's rows.
    uint8_t levels[256];
    for (int i = 0; i < 256; ++i)
        levels[i] = uint8_t(i);
    cmsDoTransform(t.handle, levels, table, 256);
    return true;
}

cmsHTRANSFORM rgbTransform(cmsHPROFILE in)
{
    Profile out(cmsCreate_sRGBProfile());
    if (!out)
        return nullptr;
    // The transform stays valid after `out` is closed on return, since lcms needs the profiles
    // only while building it. The caller owns the result. Without the copy flag lcms would not
    // carry alpha across.
    return cmsCreateTransform(in, TYPE_RGBA_8, out.handle, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
}

} // namespace

void convertToSRGB(const QByteArray& icc, bool gray, bool premultiplied, Raster& raster)
{
    Profile in(icc);
    if (!in || isSRGB(in.handle))
        return;
    const uint32_t space = colourSpaceOf(in.handle);
    uint8_t table[256][3];
    // Stays null for grey pictures, which use the table instead; for colour it takes ownership of
    // the handle set below.
    Transform t(nullptr);
    if (gray) {
        // The picture's kind and the profile's must agree, and this is settled before the first
        // row is touched, so a refusal never leaves a half-converted raster.
        if (space != cmsSigGrayData || !grayTable(in.handle, table))
            return;
    } else {
        if (space != cmsSigRgbData)
            return;
        t.handle = rgbTransform(in.handle);
        if (!t)
            return;
    }
    for (int64_t y = 0; y < raster.height; ++y) {
        uint8_t* p = raster.row(y);
        // Profile curves are not linear, so they must see the straight colour: a premultiplied
        // sample would be looked up as a darker one. Alpha itself is unchanged, so the row can be
        // multiplied again afterwards.
        if (premultiplied)
            unpremultiplyRow(p, raster.width);
        if (gray) {
            for (int64_t x = 0; x < raster.width; ++x) {
                // The first sample stands for the grey level, and `c` points into the table, so
                // overwriting the pixel does not disturb the lookup.
                const uint8_t* c = table[p[x * 4]];
                p[x * 4] = c[0];
                p[x * 4 + 1] = c[1];
                p[x * 4 + 2] = c[2];
            }
        } else {
            cmsDoTransform(t.handle, p, p, cmsUInt32Number(raster.width));
        }
        if (premultiplied)
            premultiplyRow(p, raster.width);
    }
}

void addProfileName(QVariantMap& properties, const QByteArray& icc)
{
    if (icc.isEmpty())
        return;
    const QString name = profileName(icc);
    if (!name.isEmpty())
        properties.insert(QStringLiteral("ProfileName"), name);
}

namespace {

cmsHTRANSFORM cmykTransform(const QByteArray& icc, bool inverted)
{
    Profile in(icc);
    Profile out(cmsCreate_sRGBProfile());
    if (!in || !out)
        return nullptr;
    // The _REV layout makes lcms read the ink amounts reversed, so inverted samples need no pass
    // of their own.
    return cmsCreateTransform(in.handle, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out.handle, TYPE_RGBA_8,
                              INTENT_PERCEPTUAL, 0);
}

// Building a press profile's transform samples its whole table (tens of milliseconds), so the
// stock profile's two are built once and shared: lcms keeps each call's cache apart, so one
// transform may run on several threads at once.
cmsHTRANSFORM stockCMYKTransform(bool inverted)
{
    // Each direction has its own static, so the one never asked for is never built.
    if (inverted) {
        static const Transform reversed(cmykTransform(stockCMYKProfile(), true));
        return reversed.handle;
    }
    static const Transform plain(cmykTransform(stockCMYKProfile(), false));
    return plain.handle;
}

} // namespace

CMYKConverter::CMYKConverter(const QByteArray& icc, bool inverted) : inverted_(inverted)
{
    // Missing, unreadable and non-CMYK profiles all take the stock route. If a CMYK profile yields
    // no transform, the converter does not try the stock one but uses the arithmetic in convert.
    if (profileSpace(icc) == ProfileSpace::CMYK) {
        transform_ = cmykTransform(icc, inverted);
        owned_ = true;
    } else {
        transform_ = stockCMYKTransform(inverted);
    }
}

CMYKConverter::~CMYKConverter()
{
    if (transform_ && owned_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void CMYKConverter::convert(const uint8_t* cmyk, uint8_t* rgba, int64_t count) const
{
    if (!transform_) {
        // No profile to be had: the plain complement with black.
        for (int64_t i = 0; i < count; ++i) {
            uint32_t c = cmyk[i * 4], m = cmyk[i * 4 + 1], y = cmyk[i * 4 + 2], k = cmyk[i * 4 + 3];
            if (inverted_) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            // With c = 51 and k = 102 the red is 204 * 153 / 255 = 122. All four inks were read
            // into locals first, so writing over the same buffer is harmless.
            rgba[i * 4] = uint8_t((255 - c) * (255 - k) / 255);
            rgba[i * 4 + 1] = uint8_t((255 - m) * (255 - k) / 255);
            rgba[i * 4 + 2] = uint8_t((255 - y) * (255 - k) / 255);
            rgba[i * 4 + 3] = 255;
        }
        return;
    }
    // Through a small copy, so that the input and output may share memory.
    uint8_t chunk[4096];
    // 1024 pixels a round: a count of 2500 runs as 1024, 1024 and 452.
    const int64_t per = sizeof chunk / 4;
    for (int64_t i = 0; i < count; i += per) {
        const int64_t n = std::min(per, count - i);
        std::memcpy(chunk, cmyk + i * 4, size_t(n) * 4);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), chunk, rgba + i * 4, cmsUInt32Number(n));
        // CMYK input has no alpha to pass on, so the fourth byte is filled in separately.
        setOpaqueRow(rgba + i * 4, n);
    }
}

} // namespace codecs::color
