#pragma once
// Colour conversion into sRGB with lcms2: embedded ICC profiles of RGB and grey pictures,
// and CMYK pixels (with their own profile or a stock press profile).
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <cstdint>

#include "platform/codecs/Raster.h"

namespace codecs::color {

enum class ProfileSpace { None, RGB, Gray, CMYK, Other };

// The colour space an ICC profile describes; None when the bytes are no profile.
ProfileSpace profileSpace(const QByteArray& icc);
// The profile's description ("sRGB IEC61966-2.1"); empty when unreadable.
QString profileName(const QByteArray& icc);

// Brings the pixels from an embedded profile into sRGB, in place: grey pictures (R = G = B)
// through a grey profile, colour pictures through an RGB one. sRGB itself, a profile of
// another kind or an unreadable one leaves the pixels as they are. `premultiplied` tells
// whether the colour samples are premultiplied by alpha (they are undone around the work).
void convertToSRGB(const QByteArray& icc, bool gray, bool premultiplied, Raster& raster);
// Adds "ProfileName" to image properties when the profile has a description.
void addProfileName(QVariantMap& properties, const QByteArray& icc);

// CMYK samples to opaque sRGB RGBA. `inverted`: 0 means full ink (as Adobe writes them).
class CMYKConverter {
public:
    CMYKConverter(const QByteArray& icc, bool inverted);
    ~CMYKConverter();
    CMYKConverter(const CMYKConverter&) = delete;
    CMYKConverter& operator=(const CMYKConverter&) = delete;
    // `cmyk` and `rgba` may be the same buffer.
    void convert(const uint8_t* cmyk, uint8_t* rgba, int64_t count) const;

private:
    void* transform_ = nullptr;
    bool owned_ = false; // the stock profile's transforms are shared
    bool inverted_ = false;
};

} // namespace codecs::color
