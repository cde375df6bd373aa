#pragma once
// TIFF through libtiff: every page, any photometric libtiff's RGBA reader knows (alpha
// associated or not), CMYK through lcms2, floating-point grey and RGB samples, the Orientation
// tag and embedded profiles.
#include <QByteArray>
#include <optional>
#include <vector>

#include "platform/codecs/Raster.h"

namespace codecs::tiff {

bool matches(const QByteArray& data);
// The page `frameIndex`; frameCount counts all pages.
std::optional<ImageHeader> probe(const QByteArray& data, int64_t frameIndex = 0);
// The page request.frameIndex, in its stored orientation.
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);
// Every page, each with its recorded orientation; empty on failure.
std::vector<Raster> decodeAll(const QByteArray& data);
// Pages with associated alpha (ExtraSamples = 2) where they have alpha, RGB otherwise.
// `factor` is the JPEG quality of JPEG compression. Empty for compressions we do not write.
// A `mark` is the first page's ImageDescription.
QByteArray encode(const std::vector<PixelView>& pages, NSTIFFCompression compression, float factor,
                  const QByteArray& mark = {});

} // namespace codecs::tiff
