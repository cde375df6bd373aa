/*
 * Builds picture files in memory, so decoders can be checked against content known pixel by pixel.
 * libheif, libtiff, giflib, OpenJPEG and Little CMS write what they support; BMP and icon bytes
 * are laid down by hand. A HEIF is encoded first and its boxes then rebuilt to add transforms or
 * change brands, after which the item locations are moved by the change in length. A transform
 * pairs the box to store with a function giving the expected picture. The byte-array builders that
 * check for failure return an empty array, so callers must test for that.
 */
#include "tests/platform/codecs/VariantFixtures.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <optional>

namespace fixtures {

void RGBPicture::fill(const std::function<RGB(int, int)>& colour)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            at(x, y) = colour(x, y);
}

namespace {

// ---- boxes ------------------------------------------------------------------------------

uint32_t be(const QByteArray& b, qsizetype at, int width)
{
    // Bytes go through uint8_t because a signed char of 0x80 or more would smear ones over the
    // higher bits. A width of 0 gives 0; for widths over four the value must fit 32 bits, as the
    // earlier bytes shift out.
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

void putBE(QByteArray& b, qsizetype at, int width, uint64_t v)
{
    // Writes from the last byte backwards and drops what exceeds the width. That lets a negative
    // change be added as a wrapped unsigned number: 100 + uint64_t(-20) stores 80.
    for (int i = width - 1; i >= 0; --i, v >>= 8)
        b[at + i] = char(v & 0xFF);
}

QByteArray be32(uint32_t v)
{
    QByteArray b(4, '\0');
    putBE(b, 0, 4, v);
    return b;
}

QByteArray makeBox(const char* type, const QByteArray& body)
{
    // The size field counts its own four bytes and the four of the type, so a one-byte body makes
    // a box of size 9.
    return be32(uint32_t(body.size() + 8)) + QByteArray(type, 4) + body;
}

// A box located by offsets, not by pointers. A span is valid only for the bytes it was parsed
// from; once a box in front changes length, parse again.
struct Span {
    QByteArray type;
    qsizetype start = 0, end = 0; // the whole box; its body starts 8 bytes in
    QByteArray bytes(const QByteArray& file) const { return file.mid(start, end - start); }
};

// The boxes in [from, to) of 32-bit sizes, as libheif writes them.
std::vector<Span> children(const QByteArray& b, qsizetype from, qsizetype to)
{
    std::vector<Span> out;
    for (qsizetype at = from; at + 8 <= to;) {
        const qsizetype size = be(b, at, 4);
        // A size below 8 would not get past the box's own header, and 0 and 1 have special
        // meanings in the format (to the end of the file, 64-bit size). The walk stops there, or
        // at a box that overruns its parent, and keeps the boxes found so far.
        if (size < 8 || at + size > to)
            break;
        out.push_back({b.mid(at + 4, 4), at, at + size});
        at += size;
    }
    return out;
}

std::optional<Span> find(const std::vector<Span>& spans, const char* type)
{
    // The first box of the type wins; later ones of the same type are not looked at.
    for (const Span& s : spans)
        if (s.type == type)
            return s;
    return std::nullopt;
}

// Moves every file offset of the item locations by `delta` (the bytes before the media data
// grew or shrank).
void shiftLocations(QByteArray& file, qint64 delta)
{
    const auto meta = find(children(file, 0, file.size()), "meta");
    if (!meta)
        return;
    // The children of meta start 12 bytes in, not 8, because a version byte and three flag bytes
    // come before them.
    const auto iloc = find(children(file, meta->start + 12, meta->end), "iloc");
    if (!iloc)
        return;
    // From here `at` walks the body: version and flags in four bytes, then two bytes holding four
    // field sizes, one per nibble. A byte of 0x44 means four-byte offsets and four-byte lengths. A
    // field size may be 0, in which case the field is absent.
    qsizetype at = iloc->start + 8;
    const int version = uint8_t(file[at]);
    const int offsetSize = uint8_t(file[at + 4]) >> 4, lengthSize = uint8_t(file[at + 4]) & 15;
    const int baseSize = uint8_t(file[at + 5]) >> 4, indexSize = version >= 1 ? uint8_t(file[at + 5]) & 15 : 0;
    at += 6;
    // Item ids and the item count share this width, which grows from 2 to 4 bytes in version 2.
    const int idWidth = version < 2 ? 2 : 4;
    const uint32_t count = be(file, at, idWidth);
    at += idWidth;
    for (uint32_t i = 0; i < count; ++i) {
        at += idWidth;
        int method = 0;
        if (version >= 1) {
            // The low four bits say what the offsets count from. Only method 0 counts from the
            // start of the file, so the others must stay as they are when the file shifts.
            method = int(be(file, at, 2) & 15);
            at += 2;
        }
        // Steps over the data reference index, which does not depend on positions.
        at += 2;
        const qsizetype base = at;
        at += baseSize;
        const uint32_t extents = be(file, at, 2);
        at += 2;
        // Extent offsets are relative to the base, so moving the base moves them together. The
        // extents are adjusted themselves only when there is no base field; doing both would shift
        // the data twice.
        if (method == 0 && baseSize > 0)
            putBE(file, base, baseSize, be(file, base, baseSize) + uint64_t(delta));
        for (uint32_t e = 0; e < extents; ++e) {
            // The index field, if there is one, comes before the offset and must be passed first.
            at += indexSize;
            if (method == 0 && baseSize == 0 && offsetSize > 0)
                putBE(file, at, offsetSize, be(file, at, offsetSize) + uint64_t(delta));
            at += offsetSize + lengthSize;
        }
    }
}

// The file with one top-level box replaced, the item locations following the move.
QByteArray replaceTopLevel(const QByteArray& file, const Span& old, const QByteArray& replacement)
{
    QByteArray out = file.left(old.start) + replacement + file.mid(old.end);
    // The locations are parsed again from the new bytes, since the replaced box may be the meta
    // box that holds them. Growing a box from 100 to 128 bytes adds 28 to the file offsets. The
    // shift goes to each item stored by file offset, so the replaced box must lie before the media
    // data.
    shiftLocations(out, replacement.size() - (old.end - old.start));
    return out;
}

RGBPicture remap(const RGBPicture& p, int w, int h, const std::function<RGB(int, int)>& from)
{
    // `from` is given a position in the result and returns the colour belonging there, so the
    // callers write the inverse of the movement they describe.
    RGBPicture out(w, h);
    out.fill(from);
    return out;
}

QByteArray writeContext(heif_context* ctx)
{
    QByteArray bytes;
    // The callback appends, so the output comes out right whether libheif delivers it in one piece
    // or in several.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           static_cast<QByteArray*>(user)->append(static_cast<const char*>(data), qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    if (heif_context_write(ctx, &writer, &bytes).code != heif_error_Ok)
        return {};
    return bytes;
}

QByteArray encodeImage(heif_image* image, heif_compression_format format, int quality)
{
    // The image stays the caller's to release. The encoder is released before its context is
    // freed, and both happen on the failure paths too.
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    QByteArray bytes;
    if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, quality);
        // The result is ignored: an encoder that does not know this parameter still encodes, with
        // its own chroma setting.
        heif_encoder_set_parameter_string(encoder, "chroma", "444"); // sharp colour edges
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok)
            bytes = writeContext(ctx);
        heif_encoder_release(encoder);
    }
    heif_context_free(ctx);
    return bytes;
}

} // namespace

// Takes 90, 180 or 270. The box stores quarter turns in two bits, so 270 becomes 3, and the
// function beside it produces the picture a decoder should show.
HeifTransform HeifTransform::rotation(int degrees)
{
    return {makeBox("irot", QByteArray(1, char((degrees / 90) & 3))), [degrees](const RGBPicture& p) {
                const int w = p.width, h = p.height;
                // For a picture 3 wide and 2 high the result is 2 by 3, and its (0, 0) is read
                // from (2, 0).
                if (degrees == 90) // anticlockwise: the top-right corner comes to the top left
                    return remap(p, h, w, [&](int x, int y) { return p.at(w - 1 - y, x); });
                // Here the bottom-left corner comes to the top left: (0, 0) is read from (0, h -
                // 1).
                if (degrees == 270)
                    return remap(p, h, w, [&](int x, int y) { return p.at(y, h - 1 - x); });
                return remap(p, w, h, [&](int x, int y) { return p.at(w - 1 - x, h - 1 - y); });
            }};
}

HeifTransform HeifTransform::mirror(int axis)
{
    // Axis 0 swaps top and bottom, axis 1 left and right. The byte in the box and the test in the
    // function must keep the same meaning.
    return {makeBox("imir", QByteArray(1, char(axis))), [axis](const RGBPicture& p) {
                return remap(p, p.width, p.height, [&](int x, int y) {
                    return axis == 0 ? p.at(x, p.height - 1 - y) : p.at(p.width - 1 - x, y);
                });
            }};
}

HeifTransform HeifTransform::crop(int w, int h, int x, int y)
{
    // The box places the rectangle by its centre's offset from the picture's centre, so it is
    // made once the picture's extent is known (see withTransforms).
    HeifTransform t;
    // This is a note to withTransforms, not a finished box: it begins with the type where a box
    // has its size. The four numbers that follow, at bytes 4, 8, 12 and 16, are read back there in
    // this order.
    t.box = QByteArray("clap") + be32(uint32_t(w)) + be32(uint32_t(h)) + be32(uint32_t(x)) + be32(uint32_t(y));
    // The numbers are captured by value because the function outlives this call. The rectangle
    // must lie inside the picture it is applied to.
    t.applied = [=](const RGBPicture& p) {
        return remap(p, w, h, [&](int cx, int cy) { return p.at(cx + x, cy + y); });
    };
    return t;
}

QByteArray encodeHeif(const RGBPicture& picture, heif_compression_format format, int quality)
{
    heif_init(nullptr);
    // An empty result also covers a libheif build that has no encoder for the format.
    if (!heif_have_encoder_for_format(format))
        return {};
    heif_image* image = nullptr;
    if (heif_image_create(picture.width, picture.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image)
            .code != heif_error_Ok)
        return {};
    heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Rows are stepped by the stride libheif reports, which may be larger than three bytes a pixel
    // times the width.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int i = 0; i < 3; ++i)
                plane[y * stride + x * 3 + i] = uint8_t(picture.at(x, y)[size_t(i)]);
    const QByteArray bytes = encodeImage(image, format, quality);
    heif_image_release(image);
    return bytes;
}

// Appends the properties to the primary item, then rebuilds ipco, ipma, iprp and meta from the
// inside out, since each size depends on its content. The transforms keep their order, and a later
// one works on the result of the earlier ones. A missing meta, pitm, iprp, ipco or ipma gives an
// empty array.
QByteArray withTransforms(const QByteArray& heif, const std::vector<HeifTransform>& transforms)
{
    const auto top = children(heif, 0, heif.size());
    const auto meta = find(top, "meta");
    if (!meta)
        return {};
    const auto inMeta = children(heif, meta->start + 12, meta->end);
    const auto pitm = find(inMeta, "pitm");
    const auto iprp = find(inMeta, "iprp");
    if (!pitm || !iprp)
        return {};
    // The id follows the box header and the version and flags. Version 0 stores it in 16 bits,
    // later ones in 32.
    const uint32_t primary = be(heif, pitm->start + 12, uint8_t(heif[pitm->start + 8]) == 0 ? 2 : 4);
    // Unlike meta, iprp and ipco have no version and flags, so their children start 8 bytes in.
    const auto inIprp = children(heif, iprp->start + 8, iprp->end);
    const auto ipco = find(inIprp, "ipco");
    const auto ipma = find(inIprp, "ipma");
    if (!ipco || !ipma)
        return {};
    const auto properties = children(heif, ipco->start + 8, ipco->end);

    // The associations, entry by entry; the primary item's list goes on with the new
    // properties, marked essential.
    qsizetype at = ipma->start + 8;
    const int version = uint8_t(heif[at]);
    // The lowest flag bit selects two-byte associations: one essential bit and a 15-bit index,
    // instead of one bit and 7.
    const bool wide = uint8_t(heif[at + 3]) & 1;
    const int idWidth = version < 1 ? 2 : 4, width = wide ? 2 : 1;
    const uint32_t entries = be(heif, at + 4, 4);
    at += 8;
    std::vector<std::pair<uint32_t, QByteArray>> associations;
    for (uint32_t e = 0; e < entries; ++e) {
        const int count = uint8_t(heif[at + idWidth]);
        // An entry is the item id, a count byte and that many associations. With two-byte ids and
        // three narrow associations it takes 2 + 1 + 3 = 6 bytes.
        const int entryBytes = idWidth + 1 + count * width;
        associations.emplace_back(be(heif, at, idWidth), heif.mid(at, entryBytes));
        at += entryBytes;
    }

    // The primary picture's extent as each new property meets it, for the crops.
    int w = 0, h = 0;
    for (const auto& [item, entry] : associations) {
        for (int i = 0; item == primary && i < uint8_t(entry[idWidth]); ++i) {
            // The mask removes the essential bit. Indexes count from 1 over the children of ipco,
            // hence the minus one in the lookup.
            const uint32_t index = be(entry, idWidth + 1 + i * width, width) & (wide ? 0x7FFF : 0x7F);
            const Span& property = properties[index - 1];
            if (property.type == "ispe") {
                // Width and height follow the box header and four bytes of version and flags.
                w = int(be(heif, property.start + 12, 4));
                h = int(be(heif, property.start + 16, 4));
            }
        }
    }
    QByteArray added;
    for (const HeifTransform& t : transforms) {
        if (t.box.startsWith("clap")) {
            const auto value = [&](int i) { return int(be(t.box, 4 + 4 * i, 4)); };
            // The box wants the distance between the centres, x + cw / 2 - w / 2, as a signed
            // fraction. With w = 64, cw = 32 and x = 8 it is 8 - 16 = -8, stored in two's
            // complement. As the denominator is 1, w - cw and h - ch must be even for the place to
            // be exact.
            const int cw = value(0), ch = value(1), x = value(2), y = value(3);
            added += makeBox("clap", be32(uint32_t(cw)) + be32(1) + be32(uint32_t(ch)) + be32(1) +
                                         be32(uint32_t(x - (w - cw) / 2)) + be32(1) +
                                         be32(uint32_t(y - (h - ch) / 2)) + be32(1));
            // What follows meets the cropped picture, so a second crop is measured against this
            // size.
            w = cw;
            h = ch;
        } else {
            added += t.box;
            // The length is given because the literal contains zero bytes. An irot box is 9 bytes
            // long and its last byte counts quarter turns; an odd count exchanges width and height
            // for the crops after it.
            if (t.box.startsWith(QByteArray("\0\0\0\x09irot", 8)) && (t.box[8] & 1))
                std::swap(w, h);
        }
    }
    // New properties go after the existing ones, so the indexes other items already use stay
    // valid.
    const QByteArray newIpco = makeBox("ipco", heif.mid(ipco->start + 8, ipco->end - ipco->start - 8) + added);

    // Version, flags and entry count are copied unchanged: an entry grows, but none is added.
    QByteArray body = heif.mid(ipma->start + 8, 8);
    for (auto& [item, entry] : associations) {
        if (item == primary) {
            // The count is a single byte, so old and new associations together must not exceed
            // 255.
            entry[idWidth] = char(uint8_t(entry[idWidth]) + int(transforms.size()));
            for (size_t i = 0; i < transforms.size(); ++i) {
                // With four properties already there, the first new one gets index 5: byte 0x85 in
                // the narrow form, 0x80 0x05 in the wide one. The narrow form has room for indexes
                // up to 127.
                const uint32_t index = uint32_t(properties.size() + i + 1);
                if (wide)
                    entry += char(0x80 | (index >> 8)), entry += char(index & 0xFF);
                else
                    entry += char(0x80 | index);
            }
        }
        body += entry;
    }
    QByteArray newIprp;
    // The other children are copied as they are and in their old order, both here and in meta
    // below.
    for (const Span& s : inIprp)
        newIprp += s.type == "ipco" ? newIpco : s.type == "ipma" ? makeBox("ipma", body) : s.bytes(heif);
    // Puts back the version and flags that the children of meta come after.
    QByteArray newMeta = heif.mid(meta->start + 8, 4);
    for (const Span& s : inMeta)
        newMeta += s.type == "iprp" ? makeBox("iprp", newIprp) : s.bytes(heif);
    return replaceTopLevel(heif, *meta, makeBox("meta", newMeta));
}

QByteArray withBrands(const QByteArray& heif, const QByteArray& major, const QByteArrayList& compatible)
{
    const auto ftyp = find(children(heif, 0, heif.size()), "ftyp");
    if (!ftyp)
        return {};
    // The body is the major brand, a minor version of 0 and the compatible brands. Nothing
    // separates them, so each brand must be exactly four bytes.
    QByteArray body = major + be32(0);
    for (const QByteArray& brand : compatible)
        body += brand;
    return replaceTopLevel(heif, *ftyp, makeBox("ftyp", body));
}

QByteArray encodeMonochromeAvif(int w, int h, const int (&levels)[5], bool fullRange, int bits)
{
    return encodeMonochrome(heif_compression_AV1, w, h, levels, fullRange, bits);
}

// Draws five vertical bars of nearly equal width, their levels given on a 0 to 255 scale whatever
// the depth. `bits` must be at least 8, because the limited-range scale is 1 shifted by bits - 8.
QByteArray encodeMonochrome(heif_compression_format format, int w, int h, const int (&levels)[5], bool fullRange,
                            int bits)
{
    heif_init(nullptr);
    if (!heif_have_encoder_for_format(format))
        return {};
    heif_image* image = nullptr;
    if (heif_image_create(w, h, heif_colorspace_monochrome, heif_chroma_monochrome, &image).code != heif_error_Ok)
        return {};
    heif_image_add_plane(image, heif_channel_Y, w, h, bits);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_Y, &stride);
    // Full range spans 0 to 2^bits - 1; limited range 16 to 235 scaled up by the extra bits.
    const double top = double((1 << bits) - 1), unit = double(1 << (bits - 8));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // With w = 10, columns 0 and 1 take the first level and columns 8 and 9 the last.
            const int level = levels[std::min(4, x * 5 / w)];
            // At 10 bits, level 255 becomes 1023 in full range and 235 × 4 = 940 in limited range;
            // level 0 becomes 0 or 64.
            const int sample = int(std::lround(fullRange ? level * top / 255.0 : (16 + level * 219.0 / 255.0) * unit));
            // Deeper samples take two bytes each. The stride counts bytes, so the row is found
            // before the pointer is cast.
            if (bits == 8)
                plane[y * stride + x] = uint8_t(sample);
            else
                reinterpret_cast<uint16_t*>(plane + y * stride)[x] = uint16_t(sample);
        }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    // This flag has to agree with the formula used for the samples, or a decoder would stretch or
    // squeeze the levels. The profile is attached before encoding so that it reaches the file.
    nclx->full_range_flag = fullRange ? 1 : 0;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
    const QByteArray bytes = encodeImage(image, format, 95);
    heif_image_release(image);
    return bytes;
}

} // namespace fixtures

namespace fixtures {

namespace {
void appendLE(QByteArray& b, int bytes, uint32_t v)
{
    // Lowest byte first, the order of the BMP and icon fields; bits of `v` above the requested
    // bytes are dropped.
    for (int i = 0; i < bytes; ++i, v >>= 8)
        b += char(v & 0xFF);
}
} // namespace

// Wraps runs that are already encoded: they are appended untouched, so they must suit the given
// depth and size.
QByteArray runLengthBMP(int bitsPerIndex, int w, int h, const QByteArray& runs)
{
    const int colours = int(kPaletteColours.size());
    // The pixel data follow the 14-byte file header, the 40-byte info header and four bytes for
    // each colour.
    const uint32_t offset = 14 + 40 + 4 * uint32_t(colours);
    QByteArray b("BM");
    appendLE(b, 4, offset + uint32_t(runs.size()));
    appendLE(b, 4, 0);
    appendLE(b, 4, offset);
    appendLE(b, 4, 40);
    appendLE(b, 4, uint32_t(w));
    appendLE(b, 4, uint32_t(h));
    appendLE(b, 2, 1);
    appendLE(b, 2, uint32_t(bitsPerIndex));
    appendLE(b, 4, bitsPerIndex == 8 ? 1 : 2); // BI_RLE8, BI_RLE4
    appendLE(b, 4, uint32_t(runs.size()));
    appendLE(b, 4, 2835);
    appendLE(b, 4, 2835);
    // The table may be shorter than the depth allows, so its length must be stated; 0 here would
    // promise a full table and the runs would be looked for in the wrong place.
    appendLE(b, 4, uint32_t(colours));
    appendLE(b, 4, 0);
    // Table entries are stored blue, green, red and a zero byte.
    for (const auto& c : kPaletteColours) {
        b += char(c[2]);
        b += char(c[1]);
        b += char(c[0]);
        b += char(0);
    }
    return b + runs;
}

} // namespace fixtures

#include <QTemporaryDir>
#include <QFile>
#include <bit>
#include <lcms2.h>
#include <tiffio.h>

namespace fixtures {

namespace {

// Nearest half-precision value (normal range and zero, as the fixtures need).
uint16_t toHalf(float f)
{
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint32_t sign = (bits >> 16) & 0x8000;
    if (std::isnan(f))
        return uint16_t(sign | 0x7E00);
    const float a = std::fabs(f);
    // Magnitudes below the smallest normal half become zero with the sign kept; no subnormals are
    // made.
    if (a < 6.1e-5f)
        return uint16_t(sign);
    if (a >= 65504.0f)
        return uint16_t(sign | 0x7C00);
    int exponent = 0;
    const float m = std::frexp(a, &exponent); // a = m × 2^exponent, m in [0.5, 1)
    const auto mantissa = uint32_t(std::lround((m * 2.0f - 1.0f) * 1024.0f));
    // The mantissa is added, not combined by OR, so that one rounded up to 1024 carries into the
    // exponent. For 1.5, frexp gives 0.75 and 1: the exponent field is 15, the mantissa 512 and
    // the result 0x3E00.
    return uint16_t(sign | (uint32_t(exponent - 1 + 15) << 10) + mantissa);
}

} // namespace

QByteArray writeSampleTIFF(const SampleTIFF& spec)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("samples.tif"));
    QFile f(path);
    // The file is opened only after writing has succeeded. `f` is declared after `dir`, so it is
    // closed before the directory is deleted.
    return writeSampleTIFFFile(path, spec) && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeSampleTIFFFile(const QString& file, const SampleTIFF& spec)
{
    const QByteArray path = QFile::encodeName(file);
    // In libtiff's modes the second letter chooses the byte order, big or little; the b does not
    // mean binary.
    TIFF* tif = TIFFOpen(path.constData(), spec.bigEndian ? "wb" : "wl");
    if (!tif)
        return false;
    const int colours = spec.photometric == PHOTOMETRIC_SEPARATED ? 4 : spec.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    // A negative extraSample means there is none. RGB with one gives four samples a pixel.
    const int samples = colours + (spec.extraSample >= 0 ? 1 : 0);
    const bool floats = spec.format == SAMPLEFORMAT_IEEEFP;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(spec.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(spec.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(spec.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(spec.format));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(spec.photometric));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(spec.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    if (spec.extraSample >= 0) {
        const uint16_t extra[1] = {uint16_t(spec.extraSample)};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!spec.icc.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(spec.icc.size()), spec.icc.constData());
    const int perPixel = spec.separate ? 1 : samples;
    // The samples of one plane (all of them when contiguous) of the rectangle, row by row, each
    // row from a whole byte on; libtiff turns whole-byte samples to the file's byte order.
    auto block = [&](int x0, int y0, int w, int h, int plane) {
        // Rounded up to whole bytes: three 12-bit samples are 36 bits and take 5 bytes.
        const size_t rowBytes = (size_t(w) * size_t(perPixel) * size_t(spec.bits) + 7) / 8;
        // Starts zeroed, which the bit packing below relies on, as it only sets ones.
        std::vector<uint8_t> out(rowBytes * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < perPixel; ++s) {
                    const int c = spec.separate ? plane : s;
                    // Tiles at the right and bottom edges can reach past the picture. Those
                    // samples are 0, and `sample` is not asked for positions outside.
                    const bool inside = x0 + x < spec.width && y0 + y < spec.height;
                    const double v = inside ? spec.sample(x0 + x, y0 + y, c) : 0.0;
                    const size_t index = size_t(x) * size_t(perPixel) + size_t(s);
                    uint8_t* row = out.data() + size_t(y) * rowBytes;
                    if (floats && spec.bits == 16) {
                        const uint16_t half = toHalf(float(v));
                        std::memcpy(row + index * 2, &half, 2);
                    } else if (floats) {
                        const float f = float(v);
                        std::memcpy(row + index * 4, &f, 4);
                    } else {
                        // Masking the two's complement gives signed samples their stored form: -1
                        // at 8 bits becomes 0xFF. The shift needs a depth below 64.
                        const uint64_t bits = uint64_t(int64_t(std::llround(v))) & ((uint64_t(1) << spec.bits) - 1);
                        if (spec.bits % 8 == 0) {
                            const int n = spec.bits / 8;
                            for (int k = 0; k < n; ++k) // in this machine's order
                                row[index * size_t(n) + size_t(k)] =
                                    uint8_t(bits >> (8 * (std::endian::native == std::endian::little ? k : n - 1 - k)));
                        } else {
                            for (int b = 0; b < spec.bits; ++b) // packed from the high bit
                                if (bits >> (spec.bits - 1 - b) & 1) {
                                    // For the second 12-bit sample the first bit is number 12:
                                    // byte 1, mask 0x80 >> 4 = 0x08.
                                    const size_t at = index * size_t(spec.bits) + size_t(b);
                                    row[at / 8] |= uint8_t(0x80 >> (at % 8));
                                }
                        }
                    }
                }
        return out;
    };
    bool ok = true;
    const int planes = spec.separate ? samples : 1;
    // Compression comes before the JPEG quality and the predictor, because libtiff knows those
    // tags only once the codec is chosen.
    if (spec.compression >= 0)
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(spec.compression));
    if (spec.compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    if (spec.tiled) {
        // TIFF wants tile sides in multiples of 16. A picture 20 wide therefore gets two tiles a
        // row, the second mostly padding.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < spec.height; y += 16)
                for (int x = 0; x < spec.width; x += 16) {
                    auto tile = block(x, y, 16, 16, plane);
                    // After a failed write the rest are skipped, but control still reaches the
                    // close.
                    ok = ok && TIFFWriteTile(tif, tile.data(), uint32_t(x), uint32_t(y), 0, uint16_t(plane)) >= 0;
                }
    } else {
        // Strips without a chosen compression get Deflate with a predictor that fits the samples;
        // other depths, such as 12 bits, go without one. A compression chosen by the caller leaves
        // the predictor unset.
        if (spec.compression < 0) {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
            if (floats)
                TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_FLOATINGPOINT));
            else if (spec.bits == 8 || spec.bits == 16 || spec.bits == 32)
                TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
        }
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(spec.rowsPerStrip));
        // One plane is finished before the next begins, since rows of a compressed strip have to
        // be written in sequence.
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < spec.height; ++y) {
                // Each row is a fresh buffer that may be changed, as libtiff can swap bytes in
                // place while writing.
                auto row = block(0, y, spec.width, 1, plane);
                ok = ok && TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(plane)) >= 0;
            }
    }
    // Closing writes the directory, so the file must not be read before this.
    TIFFClose(tif);
    return ok;
}

namespace {

// The profile's bytes; the profile is closed.
QByteArray savedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number n = 0;
    // The first call, without a buffer, only reports the size; the second fills the bytes.
    cmsSaveProfileToMem(profile, nullptr, &n);
    QByteArray bytes(qsizetype(n), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &n);
    cmsCloseProfile(profile);
    return bytes;
}

} // namespace

QByteArray linearSRGBProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // One curve serves all three channels, so it is freed once, after the profile has taken its
    // own copies.
    cmsFreeToneCurve(linear);
    return savedProfile(profile);
}

QByteArray grayProfile(double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    // D50 is the white of the ICC connection space; a gamma of 1.0 makes the profile linear.
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return savedProfile(profile);
}

} // namespace fixtures

#include <gif_lib.h>

namespace fixtures {

namespace {

// Rows of `bits` a pixel, bottom-up, each padded to four bytes.
QByteArray packedRows(int w, int h, int bits, const std::function<uint32_t(int x, int y)>& value)
{
    // Rounds the row up to 32-bit units: 33 pixels of 1 bit need 8 bytes, 5 pixels of 4 bits need
    // 4.
    const int stride = (w * bits + 31) / 32 * 4;
    QByteArray rows(qsizetype(stride) * h, '\0');
    for (int y = 0; y < h; ++y) {
        // Row 0 of the picture is stored last.
        auto* row = reinterpret_cast<uint8_t*>(rows.data()) + (h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = value(x, y);
            if (bits >= 8) {
                // The low byte comes first, so a value with blue in its low byte is stored as
                // blue, green, red. At 24 bits the top byte is left out.
                for (int k = 0; k < bits / 8; ++k)
                    row[x * bits / 8 + k] = uint8_t(v >> (8 * k));
            } else {
                const int bit = x * bits;
                // The leftmost pixel takes the high bits: at 4 bits, x = 1 is shifted by 0 into
                // the low half. The value must fit in `bits`, or it would run into its neighbour.
                row[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
            }
        }
    }
    return rows;
}

} // namespace

QByteArray iconBitmap(const IconBitmap& s)
{
    QByteArray b;
    appendLE(b, 4, 40);
    appendLE(b, 4, uint32_t(s.width));
    // The header's height counts the colour rows and the mask rows together, and is doubled even
    // when the mask is left out. iconFile halves it again.
    appendLE(b, 4, uint32_t(s.height * 2));
    appendLE(b, 2, 1);
    appendLE(b, 2, uint32_t(s.bits));
    for (int i = 0; i < 6; ++i)
        appendLE(b, 4, 0); // uncompressed, sizes, resolution, colours used and important
    if (s.bits <= 8) {
        // The count of colours used is 0 in the header, which means a full table, so missing
        // entries are filled with black.
        for (int i = 0; i < (1 << s.bits); ++i) {
            const RGB c = i < int(s.table.size()) ? s.table[size_t(i)] : RGB{0, 0, 0};
            b += char(c[2]);
            b += char(c[1]);
            b += char(c[0]);
            b += char(0);
        }
        b += packedRows(s.width, s.height, s.bits, [&](int x, int y) { return uint32_t(s.index(x, y)); });
    } else {
        b += packedRows(s.width, s.height, s.bits, [&](int x, int y) {
            const RGBA c = s.colour(x, y);
            return uint32_t(c[2]) | uint32_t(c[1]) << 8 | uint32_t(c[0]) << 16 | uint32_t(c[3]) << 24;
        });
    }
    // The mask comes after the colour rows at one bit a pixel, where 1 marks a pixel to leave out.
    // Without a `masked` function the mask is all zeros.
    if (s.withMask)
        b += packedRows(s.width, s.height, 1, [&](int x, int y) { return s.masked && s.masked(x, y) ? 1u : 0u; });
    return b;
}

QByteArray iconFile(const QByteArrayList& entries, int type)
{
    QByteArray directory;
    appendLE(directory, 2, 0);
    appendLE(directory, 2, uint32_t(type));
    appendLE(directory, 2, uint32_t(entries.size()));
    QByteArray data;
    // Data begin after the 6-byte header and the 16-byte entries: with two pictures the first lies
    // at 38. Each offset counts from the start of the file.
    uint32_t offset = 6 + 16 * uint32_t(entries.size());
    for (const QByteArray& e : entries) {
        const auto* p = reinterpret_cast<const uchar*>(e.constData());
        const bool png = e.startsWith("\x89PNG");
        // A PNG has its size big-endian at bytes 16 and 20, inside its first chunk. Other entries
        // are taken as bitmaps with the header iconBitmap writes.
        const uint32_t w = png ? qFromBigEndian<quint32>(p + 16) : qFromLittleEndian<quint32>(p + 4);
        const uint32_t h = png ? qFromBigEndian<quint32>(p + 20) : qFromLittleEndian<quint32>(p + 8) / 2;
        const uint32_t bits = png ? 32 : qFromLittleEndian<quint16>(p + 14);
        // One byte cannot hold 256, so the format uses 0 for it; larger sizes are written as 0
        // too.
        directory += char(w >= 256 ? 0 : w);
        directory += char(h >= 256 ? 0 : h);
        directory += char(bits <= 8 ? (1 << bits) & 0xFF : 0); // colours in the table
        directory += char(0);
        appendLE(directory, 2, type == 1 ? 1 : 0); // planes, or the cursor's hot spot
        appendLE(directory, 2, type == 1 ? bits : 0);
        appendLE(directory, 4, uint32_t(e.size()));
        appendLE(directory, 4, offset);
        offset += uint32_t(e.size());
        data += e;
    }
    return directory + data;
}

QByteArray os2BMP(int headerSize, int bits, int w, int h, const std::function<int(int x, int y)>& index)
{
    const int colours = bits <= 8 ? int(kPaletteColours.size()) : 0;
    QByteArray header;
    appendLE(header, 4, uint32_t(headerSize));
    appendLE(header, 4, uint32_t(w));
    appendLE(header, 4, uint32_t(h));
    appendLE(header, 2, 1);
    appendLE(header, 2, uint32_t(bits));
    // The fields above take 16 bytes. Padding to 64 and then cutting gives any header length from
    // 16 to 64.
    header += QByteArray(64 - header.size(), '\0'); // uncompressed; the OS/2 fields zero
    header.truncate(headerSize);
    for (int i = 0; i < colours; ++i) {
        const auto& c = kPaletteColours[size_t(i)];
        header += char(c[2]);
        header += char(c[1]);
        header += char(c[0]);
        header += char(0);
    }
    // With the header cut short, the count of colours used is absent: the table is full.
    if (bits <= 8)
        header += QByteArray(4 * ((1 << bits) - colours), '\0');
    const QByteArray rows = packedRows(w, h, bits, [&](int x, int y) {
        if (bits <= 8)
            return uint32_t(index(x, y));
        // Above 8 bits the index still picks a palette colour, but the colour itself is stored, so
        // the same index function draws the same picture at either kind of depth.
        const auto& c = kPaletteColours[size_t(index(x, y))];
        return uint32_t(c[2]) | uint32_t(c[1]) << 8 | uint32_t(c[0]) << 16;
    });
    // The header already includes the colour table here, so the offset points at the first stored
    // row.
    const uint32_t offset = 14 + uint32_t(header.size());
    QByteArray b("BM");
    appendLE(b, 4, offset + uint32_t(rows.size()));
    appendLE(b, 4, 0);
    appendLE(b, 4, offset);
    return b + header + rows;
}

// giflib will not write an image that has no colour table at all, so the file is made with a
// global one, which is then cut out of the finished bytes.
QByteArray gifWithoutColourTable(int w, int h, int bits, const std::function<int(int x, int y)>& index,
                                 int transparent)
{
    struct Sink {
        static int write(GifFileType* gif, const GifByteType* p, int n)
        {
            static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(p), n);
            return n;
        }
    };
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, Sink::write, &error);
    if (!gif)
        return {};
    // These greys never reach the result; what matters is the entry count, a power of two as
    // giflib requires.
    std::vector<GifColorType> grey(size_t(1) << bits);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = GifColorType{uint8_t(i), uint8_t(i), uint8_t(i)};
    ColorMapObject* map = GifMakeMapObject(int(grey.size()), grey.data());
    // Set before the screen descriptor, because the signature is written along with it and the
    // transparency extension belongs to the newer version.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_OK;
    if (ok && transparent >= 0) {
        // The control block applies to the image after it, so it has to precede the image
        // descriptor. A negative `transparent` leaves it out.
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = transparent;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (int y = 0; ok && y < h; ++y) {
        for (int x = 0; x < w; ++x)
            line[size_t(x)] = GifPixelType(index(x, y));
        ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
    }
    // The close stands first in the expression so that it runs even after an earlier failure.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    if (!ok || bytes.size() < 13)
        return {};
    // The table follows the 13 bytes of the header and the screen descriptor; its flag and
    // size are the packed byte's top bit and low three bits.
    const int tableBytes = 3 * (2 << (uint8_t(bytes[10]) & 7));
    // Clears the table flag, the sort flag and the size, and keeps the three bits of colour
    // resolution. The size had to be read before this: low bits of 3 mean 2 << 3 = 16 colours, or
    // 48 bytes.
    bytes[10] = char(uint8_t(bytes[10]) & 0x70);
    bytes.remove(13, tableBytes);
    return bytes;
}

} // namespace fixtures

#include <openjpeg.h>

namespace fixtures {

namespace {

// Where OpenJPEG writes: it goes back to fill in the lengths of the boxes.
struct J2KSink {
    QByteArray bytes;
    // The place of the next write, which can lie before the end of the bytes after a seek.
    qsizetype position = 0;
};

OPJ_SIZE_T sinkWrite(void* buf, OPJ_SIZE_T n, void* user)
{
    auto* s = static_cast<J2KSink*>(user);
    // Grows the array only when the write passes its end. Eight bytes written at position 0 of a
    // 100-byte array replace the first eight and leave the length at 100.
    if (s->position + qsizetype(n) > s->bytes.size())
        s->bytes.resize(s->position + qsizetype(n));
    std::memcpy(s->bytes.data() + s->position, buf, n);
    s->position += qsizetype(n);
    return n;
}

} // namespace

QByteArray writeJ2K(const DeepJ2K& spec)
{
    // Room for three components, so `components` must be 1 to 3.
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof parms);
    for (int c = 0; c < spec.components; ++c) {
        parms[c].dx = parms[c].dy = 1;
        parms[c].x0 = OPJ_UINT32(spec.x0);
        parms[c].y0 = OPJ_UINT32(spec.y0);
        parms[c].w = OPJ_UINT32(spec.width);
        parms[c].h = OPJ_UINT32(spec.height);
        parms[c].prec = OPJ_UINT32(spec.precision);
        parms[c].sgnd = spec.sgnd;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(spec.components), parms,
                                          spec.components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!image)
        return {};
    // Creating the image sets up the components but not its own area. The far edges are exclusive,
    // so they are offset plus size.
    image->x0 = OPJ_UINT32(spec.x0);
    image->y0 = OPJ_UINT32(spec.y0);
    image->x1 = OPJ_UINT32(spec.x0 + spec.width);
    image->y1 = OPJ_UINT32(spec.y0 + spec.height);
    for (int c = 0; c < spec.components; ++c)
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x)
                image->comps[c].data[y * spec.width + x] = spec.sample(x, y, c);
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0; // lossless
    params.cp_disto_alloc = 1;
    params.numresolution = spec.resolutions;
    params.image_offset_x0 = spec.x0;
    params.image_offset_y0 = spec.y0;
    J2KSink out;
    // Either a bare codestream or one wrapped in JP2 boxes.
    opj_codec_t* codec = opj_create_compress(spec.codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    bool ok = codec && stream && opj_setup_encoder(codec, &params, image);
    if (ok) {
        // No free function is passed, as the sink is a local that must survive the stream.
        opj_stream_set_user_data(stream, &out, nullptr);
        opj_stream_set_write_function(stream, sinkWrite);
        // A skip moves relative to the current place, while the seek below sets an absolute one.
        opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
            static_cast<J2KSink*>(user)->position += qsizetype(n);
            return n;
        });
        opj_stream_set_seek_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_BOOL {
            static_cast<J2KSink*>(user)->position = qsizetype(n);
            return OPJ_TRUE;
        });
        // These steps must run in this order, and a failure stops the chain. The last one
        // completes the output, so bytes collected before it are not yet a finished file.
        ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    }
    // Either pointer may be null if its creation failed, so each is checked before it is
    // destroyed.
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? out.bytes : QByteArray();
}

} // namespace fixtures
