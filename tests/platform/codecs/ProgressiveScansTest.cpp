// Progressive JPEGs read at a reduced scale: the pixels must be those of a decode of every scan,
// and damage anywhere in the file must be refused as that decode refuses it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <string>
#include <vector>

#include "platform/codecs/Codecs.h"

namespace {

struct Scan {
    std::vector<int> components;
    int ss, se, ah, al;
};

enum class Script { Simple, Bands, Refined };

// Bands: spectral selection alone, DC of every component at once, then AC in bands. Refined:
// successive approximation of DC (one component a scan) and AC, over several scans each.
std::vector<Scan> script(Script kind, int components)
{
    std::vector<Scan> scans;
    if (kind == Script::Bands) {
        std::vector<int> all;
        for (int c = 0; c < components; ++c)
            all.push_back(c);
        scans.push_back({all, 0, 0, 0, 0});
        scans.insert(scans.end(), {{{0}, 1, 5, 0, 0}, {{0}, 6, 20, 0, 0}, {{0}, 21, 63, 0, 0}});
        for (int c = 1; c < components; ++c)
            scans.insert(scans.end(), {{{c}, 1, 9, 0, 0}, {{c}, 10, 63, 0, 0}});
        return scans;
    }
    for (int c = 0; c < components; ++c)
        scans.push_back({{c}, 0, 0, 0, 2});
    scans.push_back({{0}, 1, 63, 0, 2});
    for (int c = 0; c < components; ++c)
        scans.push_back({{c}, 0, 0, 2, 1});
    for (int c = 1; c < components; ++c)
        scans.push_back({{c}, 1, 63, 0, 1});
    scans.push_back({{0}, 1, 63, 2, 1});
    for (int c = 0; c < components; ++c)
        scans.push_back({{c}, 0, 0, 1, 0});
    for (int c = components - 1; c >= 0; --c) // the picture's own component last
        scans.push_back({{c}, 1, 63, 1, 0});
    return scans;
}

struct Fixture {
    const char* name;
    J_COLOR_SPACE space; // of the samples
    int components;
    bool fullChroma;
    Script script;
    int restartRows; // restart markers every so many MCU rows, or none
};

// A picture with detail in every band, so that AC scans change the pixels at every scale.
QByteArray progressiveJpeg(const Fixture& f, int w, int h)
{
    std::vector<uint8_t> samples(size_t(w) * size_t(h) * size_t(f.components));
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < f.components; ++c) {
                noise = noise * 1103515245u + 12345u;
                const int v = ((x * (3 + c)) ^ (y * (5 - c))) + int((noise >> 16) % 40) + (((x / 3 + y / 2) & 1) ? 60 : 0);
                samples[(size_t(y) * size_t(w) + size_t(x)) * size_t(f.components) + size_t(c)] = uint8_t(v);
            }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = f.components;
    cinfo.in_color_space = f.space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    if (f.fullChroma)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.restart_in_rows = f.restartRows;
    std::vector<jpeg_scan_info> scans;
    if (f.script == Script::Simple) {
        jpeg_simple_progression(&cinfo);
    } else {
        for (const Scan& s : script(f.script, f.components)) {
            jpeg_scan_info info{};
            for (int c : s.components)
                info.component_index[info.comps_in_scan++] = c;
            info.Ss = s.ss;
            info.Se = s.se;
            info.Ah = s.ah;
            info.Al = s.al;
            scans.push_back(info);
        }
        cinfo.scan_info = scans.data();
        cinfo.num_scans = int(scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = samples.data() + size_t(cinfo.next_scanline) * size_t(w) * size_t(f.components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Bytes between two segments, which the decoder passes over with a warning: the same picture,
// read the long way.
QByteArray readTheLongWay(const QByteArray& jpeg)
{
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    return jpeg.left(sos) + QByteArray(3, '\0') + jpeg.mid(sos);
}

bool samePixels(const codecs::Raster& a, const codecs::Raster& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int64_t y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * 4) != 0)
            return false;
    return true;
}

codecs::DecodeOptions atScale(int w, int h, int denominator)
{
    codecs::DecodeOptions o;
    o.minWidth = w / denominator;
    o.minHeight = h / denominator;
    return o;
}

class ProgressiveScale : public ::testing::TestWithParam<Fixture> {};

TEST_P(ProgressiveScale, ReducedDecodeHasThePixelsOfEveryScan)
{
    const Fixture& f = GetParam();
    const int w = 333, h = 250; // partial blocks and MCUs at both edges
    const QByteArray file = progressiveJpeg(f, w, h);
    const QByteArray longWay = readTheLongWay(file);
    for (int denominator : {8, 4, 2}) {
        const auto options = atScale(w, h, denominator);
        const auto quick = codecs::decode(file, options);
        const auto full = codecs::decode(longWay, options);
        ASSERT_TRUE(quick && full) << denominator;
        EXPECT_EQ(quick->width, (w + denominator - 1) / denominator);
        EXPECT_TRUE(samePixels(*quick, *full)) << "at 1/" << denominator;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProgressiveScale,
    ::testing::Values(Fixture{"simple420", JCS_RGB, 3, false, Script::Simple, 0},
                      Fixture{"simple444", JCS_RGB, 3, true, Script::Simple, 0},
                      Fixture{"bands420Restarts", JCS_RGB, 3, false, Script::Bands, 1},
                      Fixture{"refined444Restarts", JCS_RGB, 3, true, Script::Refined, 2},
                      Fixture{"refined420", JCS_RGB, 3, false, Script::Refined, 0},
                      Fixture{"grey", JCS_GRAYSCALE, 1, false, Script::Refined, 0},
                      Fixture{"greyRestarts", JCS_GRAYSCALE, 1, false, Script::Simple, 3},
                      Fixture{"cmyk", JCS_CMYK, 4, false, Script::Simple, 0},
                      Fixture{"cmykBandsRestarts", JCS_CMYK, 4, false, Script::Bands, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- damage ---------------------------------------------------------------------------------

// Where each scan's header starts.
std::vector<qsizetype> scanStarts(const QByteArray& jpeg)
{
    std::vector<qsizetype> starts;
    for (qsizetype at = jpeg.indexOf("\xFF\xDA"); at >= 0; at = jpeg.indexOf("\xFF\xDA", at + 2))
        starts.push_back(at);
    return starts;
}

// The first scan of AC coefficients (its spectral start is not 0).
qsizetype firstACScan(const QByteArray& jpeg)
{
    for (qsizetype at : scanStarts(jpeg)) {
        const int count = uint8_t(jpeg[at + 4]);
        if (jpeg[at + 5 + 2 * count] != 0)
            return at;
    }
    return -1;
}

QByteArray cutInALaterScan(const QByteArray& j) { return j.left(scanStarts(j).back() + 40); }
QByteArray cutInALaterScanThenEnd(const QByteArray& j) { return j.left(scanStarts(j).back() + 40) + "\xFF\xD9"; }
QByteArray withoutTheLastScan(const QByteArray& j) { return j.left(scanStarts(j).back()) + "\xFF\xD9"; }
QByteArray withoutTheEnd(const QByteArray& j) { return j.chopped(2); }
QByteArray acBandPastTheBlock(const QByteArray& j)
{
    QByteArray d = j;
    const qsizetype at = firstACScan(j);
    d[at + 8] = char(64); // Se
    return d;
}
QByteArray acScanWithAMissingTable(const QByteArray& j)
{
    QByteArray d = j;
    const qsizetype at = firstACScan(j);
    d[at + 6] = char((uint8_t(d[at + 6]) & 0xF0) | 3); // no AC table 3 is defined
    return d;
}
QByteArray acScanOfAnUnknownComponent(const QByteArray& j)
{
    QByteArray d = j;
    d[firstACScan(j) + 5] = char(9);
    return d;
}
QByteArray acRefinementSkippingABit(const QByteArray& j)
{
    // Ah 2 with Al 0: a refinement of two bits at once, which the decoder refuses.
    QByteArray d = j;
    for (qsizetype at : scanStarts(j)) {
        if (d[at + 7] != 0 && (uint8_t(d[at + 9]) >> 4) == 1) {
            d[at + 9] = char(0x20);
            return d;
        }
    }
    return {};
}
QByteArray restartsOutOfOrder(const QByteArray& j)
{
    QByteArray d = j;
    const qsizetype rst = d.indexOf("\xFF\xD1", firstACScan(j));
    d[rst + 1] = char(0xD3);
    return d;
}
QByteArray aRestartTooFew(const QByteArray& j)
{
    // The last restart marker of an AC scan goes; the data of two intervals runs together.
    const qsizetype at = firstACScan(j);
    qsizetype next = j.indexOf("\xFF\xDA", at + 2);
    if (next < 0)
        next = j.size();
    qsizetype last = -1;
    for (qsizetype r = at; (r = j.indexOf('\xFF', r + 1)) >= 0 && r < next;)
        if (uint8_t(j[r + 1]) >= 0xD0 && uint8_t(j[r + 1]) <= 0xD7)
            last = r;
    return j.left(last) + j.mid(last + 2);
}

struct Damage {
    const char* name;
    QByteArray (*damage)(const QByteArray&);
    int restartRows;
    bool readable;            // at 1/2, where every scan is decoded
    bool readableAtAnEighth;
};

class ProgressiveDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(ProgressiveDamage, IsJudgedAsAFullDecodeJudgesIt)
{
    const Damage& c = GetParam();
    const int w = 333, h = 250;
    const QByteArray intact = progressiveJpeg({"", JCS_RGB, 3, false, Script::Refined, c.restartRows}, w, h);
    const QByteArray damaged = c.damage(intact);
    ASSERT_FALSE(damaged.isEmpty());
    ASSERT_NE(damaged, intact);
    EXPECT_EQ(bool(codecs::decode(damaged, atScale(w, h, 2))), c.readable) << "at 1/2";
    EXPECT_EQ(bool(codecs::decode(damaged, atScale(w, h, 8))), c.readableAtAnEighth) << "at 1/8";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProgressiveDamage,
    ::testing::Values(Damage{"cutInALaterScan", cutInALaterScan, 0, false, false},
                      // The one damage a decode of DC scans cannot see: an AC scan of the
                      // full-resolution component whose data stops before its last block, with
                      // every marker after it in place. A decode of every scan refuses it.
                      Damage{"cutInALaterScanThenEnd", cutInALaterScanThenEnd, 0, false, true},
                      // Every marker in place and the last refinement missing: read (as before).
                      Damage{"withoutTheLastScan", withoutTheLastScan, 0, true, true},
                      Damage{"acBandPastTheBlock", acBandPastTheBlock, 0, false, false},
                      Damage{"acScanWithAMissingTable", acScanWithAMissingTable, 0, false, false},
                      Damage{"acScanOfAnUnknownComponent", acScanOfAnUnknownComponent, 0, false, false},
                      Damage{"acRefinementSkippingABit", acRefinementSkippingABit, 0, false, false},
                      Damage{"restartsOutOfOrder", restartsOutOfOrder, 1, false, false},
                      Damage{"aRestartTooFew", aRestartTooFew, 1, false, false},
                      Damage{"withoutTheEndMarker", withoutTheEnd, 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
