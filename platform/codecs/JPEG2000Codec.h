#pragma once
// JPEG 2000 through OpenJPEG: .jp2 files and bare codestreams, decoded at a reduced
// resolution level where that still covers the request; written as .jp2.
#include <QByteArray>
#include <optional>

#include "platform/codecs/Raster.h"

namespace codecs::jpeg2000 {

bool matches(const QByteArray& data);
std::optional<ImageHeader> probe(const QByteArray& data);
bool decode(const QByteArray& data, const DecodeRequest& request, Raster& out);
// `quality` 0…1 sets the target PSNR of the irreversible transform; 1 is lossless
// (reversible transform); negative: 0.9. A `mark` is the codestream's comment, in place of the
// library's own.
QByteArray encode(const PixelView& pixels, float quality, const QByteArray& mark = {});

} // namespace codecs::jpeg2000
