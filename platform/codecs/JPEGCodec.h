#pragma once
// JPEG through libjpeg-turbo: reduced decoding by DCT scaling, CMYK and YCCK through lcms2,
// the EXIF orientation and the embedded ICC profile.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::jpeg {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
// The stored picture, scaled down by 1/2, 1/4 or 1/8 while it still covers the request.
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);
// `quality` 0…1; negative: the default 0.9. A `mark` goes into a COM segment after the JFIF one.
QByteArray encode(const PixelView& pixels, float quality, const QByteArray& mark = {});

} // namespace codecs::jpeg
