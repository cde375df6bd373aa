// The movie decoder over FFmpeg (libavformat, libavcodec, libswscale), built as a shared
// module of its own and reached only through MovieModule.h.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/movie/MovieModule.h"
#include "platform/movie/module/H264Units.h"

namespace {

using Clock = std::chrono::steady_clock;

// A display size: the pixel aspect is already applied to the width and a quarter turn has already
// swapped the sides. Both stay zero for a movie without video.
struct Size {
    double width = 0, height = 0;
};

// Largest frame (in pixels) we decode or allocate for, and the longest side.
constexpr int64_t kPixelBudget = int64_t(1) << 28;
constexpr int64_t kMaxSide = 65536;
// Packets read ahead of the decoder to learn whether the next one is the frame shown.
constexpr size_t kMostPacketsAhead = 64;
// What the demuxer may read and analyse while it looks for the streams.
constexpr const char* kProbeSize = "5000000";       // bytes
constexpr const char* kAnalyzeDuration = "5000000"; // microseconds

// The sides are tested before the product, so the product is at most 2^32 and cannot overflow 64
// bits. A size of zero is refused as well, so a caller that takes zero to mean "not known yet" has
// to test for that itself.
bool sizeAllowed(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kPixelBudget;
}

// The log level is global to the process in libavutil, so one call covers every movie. The once
// flag lets several threads open their first movies together.
void quietLibraries()
{
    static std::once_flag once;
    // A file that cannot be read answers NO; the decoders have nothing to tell the user.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Demuxers that open further files or network resources named inside the file (playlists,
// manifests, session descriptions, file-name patterns): a dropped file must not make us
// read anything but itself.
const QSet<QByteArray>& refusedDemuxers()
{
    static const QSet<QByteArray> names = {"hls", "dash", "concat", "sdp", "rtsp", "rtp", "imf",
                                           "webm_dash_manifest", "image2", "ffmetadata", "tee"};
    return names;
}

// Joins the names of the demuxers in this FFmpeg build, less the refused ones, into the
// comma-separated form that format_whitelist takes. The list is built once and kept for the life
// of the process.
const QByteArray& allowedDemuxers()
{
    static const QByteArray list = [] {
        QByteArray out;
        void* it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
            // A demuxer's name may list several ("mov,mp4,m4a,…"): the whitelist takes each.
            for (const QByteArray& name : QByteArray(f->name).split(',')) {
                if (refusedDemuxers().contains(name))
                    continue;
                // The comma goes in only between names, so the list never holds an empty entry.
                if (!out.isEmpty())
                    out.append(',');
                out.append(name);
            }
        }
        return out;
    }();
    return list;
}

// The clockwise rotation (0, 90, 180 or 270) and mirroring of a display matrix.
void displayTransform(const int32_t* matrix, int* rotation, bool* mirrored)
{
    *rotation = 0;
    *mirrored = false;
    if (!matrix)
        return;
    // The flip below writes into the matrix, and the caller's matrix belongs to the stream, so a
    // copy is worked on.
    int32_t m[9];
    std::memcpy(m, matrix, sizeof m);
    // The determinant of the two-by-two part is negative exactly when the matrix mirrors. It is
    // computed in double because products of 16.16 fixed-point numbers do not fit 32 bits.
    const double det = double(m[0]) * m[4] - double(m[1]) * m[3];
    if (det < 0) {
        *mirrored = true;
        // With the horizontal flip taken out, a pure rotation is left for the angle to be read
        // from. A matrix that only mirrors becomes the identity here, giving mirrored and 0
        // degrees.
        av_display_matrix_flip(m, 1, 0);
    }
    const double ccw = av_display_rotation_get(m);
    if (std::isnan(ccw))
        return;
    // FFmpeg gives the angle counterclockwise, from -180 to 180, and it is rounded to the nearest
    // quarter turn. So -90 becomes 90, while 90 becomes -90 and then 270. An angle of 44 rounds to
    // no turn at all.
    int cw = int(std::lround(-ccw / 90.0)) * 90;
    cw %= 360;
    if (cw < 0)
        cw += 360;
    *rotation = cw;
}

// Chooses the YUV matrix for the conversion to RGB. A tag on the frame wins; a frame with no tag
// listed here goes by its height, so 1280 by 720 is read as BT.709 and 720 by 576 as BT.601.
int swsColorspace(const AVFrame* frame)
{
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    default:
        return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

struct Movie {
    QByteArray path; // absolute, as the file system spells it
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    // Remembers that the decoder could not be made, so that later requests for a frame fail at
    // once instead of trying again.
    bool codecFailed = false;
    // Index into format->streams, or -1 when the movie has no usable video stream.
    int video = -1;
    bool hasAudio = false;
    int rotation = 0;
    bool mirrored = false;
    // AV_NOPTS_VALUE stands for an unknown duration; movieInfo() reports that as -1.
    int64_t durationMicroseconds = AV_NOPTS_VALUE;
    Size natural;
    double operationSeconds = 5.0;
    Clock::time_point deadline;

    ~Movie() { close(); }

    // Starts the time allowance of one operation; 5.0 seconds become 5000 milliseconds. The steady
    // clock keeps a change of the system time from stretching or cutting it.
    void arm() { deadline = Clock::now() + std::chrono::milliseconds(int64_t(operationSeconds * 1000)); }
    bool expired() const { return Clock::now() > deadline; }

    // FFmpeg calls this while it waits for input. A nonzero answer makes the blocked call give up
    // with an error, which is how a single slow read is kept within the deadline.
    static int interrupt(void* opaque) { return static_cast<const Movie*>(opaque)->expired() ? 1 : 0; }

    // May be called repeatedly: both FFmpeg calls accept a null pointer and leave null behind.
    // That matters because a failed open() closes here and the destructor then closes again. The
    // failure mark is cleared too, since a reopened file gets a new try at its decoder.
    void close()
    {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        codecFailed = false;
    }

    bool open(QString* error);
    bool openDecoder(int threads);
    AVFrame* decodeFrameAt(double seconds, int threads);
    int convert(const AVFrame* frame, bool highQuality, int threads, DropsizeMovieAllocate allocate,
                void* context) const;
    Size displaySize(int64_t w, int64_t h, AVRational sar) const;
};

// Only the width is stretched by the pixel aspect, and a quarter turn swaps the sides afterwards.
// A frame of 720 by 576 with aspect 16:15 is shown at 768 by 576, or at 576 by 768 when it is
// turned by 90 degrees.
Size Movie::displaySize(int64_t w, int64_t h, AVRational sar) const
{
    int64_t dw = w;
    if (sar.num > 0 && sar.den > 0) {
        // At least one pixel is kept, as an extremely narrow aspect would otherwise round the
        // width to zero.
        const int64_t stretched = std::max<int64_t>(1, std::llround(double(w) * sar.num / sar.den));
        if (sizeAllowed(stretched, h)) // an absurd aspect is ignored, not obeyed
            dw = stretched;
    }
    return rotation % 180 ? Size{double(h), double(dw)} : Size{double(dw), double(h)};
}

// Opens the file at `path`, checks the frame sizes, picks the video stream and works out duration
// and display size. It runs a second time on the same object when decodeFrameAt() has to read an
// unseekable file from its start.
bool Movie::open(QString* error)
{
    // Every failure closes the file, so after a false answer `format` is null and movieInfo()
    // reports the movie as not loaded.
    auto fail = [&](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        close();
        return false;
    };
    quietLibraries();
    arm();
    format = avformat_alloc_context();
    if (!format)
        return fail("out of memory");
    // The context is allocated by hand so that the callback is in place before the open, which
    // then falls under the deadline as well.
    format->interrupt_callback.callback = &Movie::interrupt;
    format->interrupt_callback.opaque = this;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "probesize", kProbeSize, 0);
    av_dict_set(&options, "analyzeduration", kAnalyzeDuration, 0);
    // Both whitelists have to be set before the open, because the demuxer is chosen there. This
    // one limits the demuxer to the file protocol if it opens anything more, so a network address
    // named inside the file is refused.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowedDemuxers().constData(), 0);
    // The file protocol, named outright, so that no part of a path reads as another protocol.
    const QByteArray url = "file:" + path;
    const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
    // The open takes out the options it used and leaves the others, so the dictionary is freed
    // whether it succeeded or not.
    av_dict_free(&options);
    if (opened < 0) {
        format = nullptr; // freed by the failed open
        return fail("the file could not be opened as a movie");
    }
    // Frame sizes from the header are checked before any decoder allocates for them.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        // A size of 0 by 0 means that the header names none; it passes, since probing may still
        // find it. A header with 70000 by 100, or with only one side given, is refused here.
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width || par->height) &&
            !sizeAllowed(par->width, par->height))
            return fail("the frame size is too large");
    }
    // Probing may open decoders of its own, and it takes one dictionary for each stream known at
    // this point. Each gets the pixel limit, which also covers a size that first appears in the
    // coded data.
    std::vector<AVDictionary*> streamOptions(format->nb_streams, nullptr);
    const QByteArray maxPixels = QByteArray::number(kPixelBudget);
    for (AVDictionary*& d : streamOptions)
        av_dict_set(&d, "max_pixels", maxPixels.constData(), 0);
    const int found = avformat_find_stream_info(format, streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary*& d : streamOptions)
        av_dict_free(&d);
    // Probing can be cut short and still report success with what it has, so the deadline is
    // tested as well.
    if (found < 0 || expired())
        return fail("the movie's streams could not be found");

    video = -1;
    hasAudio = false;
    // When there is no video this is a negative error code, which matches no index in the loop
    // below. The loop takes the first acceptable stream and changes to FFmpeg's choice only if
    // that is acceptable too: with video in streams 0 and 2 and 2 as the choice, `video` is first
    // 0 and then 2.
    const int best = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            hasAudio = true;
        // Cover art attached to a sound file is no frame of a movie.
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // After probing, a stream that still has no size is passed over, while one with a size
        // beyond the limits fails the whole movie.
        if (!sizeAllowed(st->codecpar->width, st->codecpar->height)) {
            if (st->codecpar->width || st->codecpar->height)
                return fail("the frame size is too large");
            continue;
        }
        if (video < 0 || int(i) == best)
            video = int(i);
    }

    // The container's duration is already in microseconds and is preferred. A stream counts in its
    // own time base and is converted: 180000 units of 1/90000 second become 2000000.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        durationMicroseconds = format->duration;
    else if (video >= 0 && format->streams[video]->duration != AV_NOPTS_VALUE)
        durationMicroseconds =
            av_rescale_q(format->streams[video]->duration, format->streams[video]->time_base, AV_TIME_BASE_Q);

    natural = Size{};
    if (video >= 0) {
        AVStream* st = format->streams[video];
        const int32_t* matrix = reinterpret_cast<const int32_t*>(
            av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
        // This must come before displaySize(), which reads the rotation to decide whether the
        // sides are swapped.
        displayTransform(matrix, &rotation, &mirrored);
        natural = displaySize(st->codecpar->width, st->codecpar->height,
                              av_guess_sample_aspect_ratio(format, st, nullptr));
    }
    return true;
}

bool Movie::openDecoder(int threads)
{
    if (codec)
        return true;
    if (codecFailed || video < 0)
        return false;
    codecFailed = true;
    const AVStream* st = format->streams[video];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder)
        return false;
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, st->codecpar) < 0) {
        avcodec_free_context(&codec);
        return false;
    }
    codec->pkt_timebase = st->time_base;
    codec->max_pixels = kPixelBudget;
    // Every frame thread holds frames of its own: as many as the caller can spare, no more.
    codec->thread_count = std::max(1, threads);
    if (avcodec_open2(codec, decoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        return false;
    }
    codecFailed = false;
    return true;
}

// Decoders that, told to discard frames nobody refers to, skip exactly those: whatever they
// skip, every later frame decodes the same.
bool discardsOnlyUnreferenced(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
        return true;
    default:
        return false;
    }
}

// The video packets from the seek on, read ahead of the decoder, and what they tell of the
// frame shown at the target: the latest start at or before it among the packets read.
struct PacketsAhead {
    AVFormatContext* format;
    int video;
    int64_t target;
    std::deque<AVPacket*> packets;
    int64_t shown = AV_NOPTS_VALUE;
    bool timed = true;    // every packet read has a presentation time
    bool complete = false; // no packet still to come starts at or before the target

    ~PacketsAhead() { reset(format); }
    // Nothing read yet, from `from` (the file opened again, or seeked).
    void reset(AVFormatContext* from)
    {
        for (AVPacket*& p : packets)
            av_packet_free(&p);
        packets.clear();
        format = from;
        shown = AV_NOPTS_VALUE;
        timed = true;
        complete = false;
    }
    // Reads the next video packet; false at the end of the stream (or on a read error).
    bool read()
    {
        AVPacket* p = av_packet_alloc();
        if (!p)
            return false;
        for (;;) {
            if (av_read_frame(format, p) < 0) {
                av_packet_free(&p);
                complete = true;
                return false;
            }
            if (p->stream_index == video)
                break;
            av_packet_unref(p);
        }
        if (p->pts == AV_NOPTS_VALUE)
            timed = false;
        else if (p->pts <= target && (shown == AV_NOPTS_VALUE || p->pts > shown))
            shown = p->pts;
        // Packets come in decoding order and none starts before it is decoded.
        if (p->dts != AV_NOPTS_VALUE && p->dts > target)
            complete = true;
        packets.push_back(p);
        return true;
    }
    // A later frame starts at or before the target, so `p`'s frame is not the one shown.
    bool passedOver(const AVPacket* p) const
    {
        return p->pts != AV_NOPTS_VALUE && shown != AV_NOPTS_VALUE && p->pts != shown;
    }
    // `p`'s frame is the one shown: once it is in, the decoder needs nothing more.
    bool isShown(const AVPacket* p) const
    {
        return timed && complete && p->pts != AV_NOPTS_VALUE && p->pts == shown;
    }
    // The next packet for the decoder, read ahead until it is known whether its frame is
    // the one shown (or as far as the read-ahead goes); null at the end of the stream.
    AVPacket* next()
    {
        if (packets.empty() && !read())
            return nullptr;
        while (!complete && !passedOver(packets.front()) && packets.size() < kMostPacketsAhead && read()) {
        }
        return packets.front();
    }
    void pop()
    {
        av_packet_free(&packets.front());
        packets.pop_front();
    }
};

// The frame shown at `seconds`: the last one that starts at or before it, or the first one
// there is when none does. Null when no frame can be decoded in time. Frames between the
// keyframe and the target that no other frame refers to are skipped, and the decoder is
// drained as soon as the frame shown is in it.
AVFrame* Movie::decodeFrameAt(double seconds, int threads)
{
    arm();
    if (!format || video < 0)
        return nullptr;
    if (!openDecoder(threads))
        return nullptr;
    const AVStream* st = format->streams[video];
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t target =
        start + av_rescale_q(std::llround(std::max(0.0, seconds) * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base);

    // To the nearest keyframe at or before the target. A demuxer that seeks by position or by
    // decoding time can land past it (the first packet is then no keyframe, and nothing before
    // the next one decodes): the seek goes back further, by one second, two, four, and at
    // last the file is read again from its start, as one that cannot seek is.
    PacketsAhead ahead{format, video, target};
    const int64_t second = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, st->time_base));
    for (int64_t back = 0;; back = back ? back * 2 : second) {
        ahead.reset(format);
        const bool fromStart = target - back < start - second;
        if (fromStart || (av_seek_frame(format, video, target - back, AVSEEK_FLAG_BACKWARD) < 0 &&
                          avformat_seek_file(format, video, INT64_MIN, target - back, target - back, 0) < 0)) {
            close();
            if (!open(nullptr) || !openDecoder(threads))
                return nullptr;
            arm();
            st = format->streams[video];
            ahead.reset(format);
            break;
        }
        if (!ahead.read() || (ahead.packets.front()->flags & AV_PKT_FLAG_KEY))
            break;
    }
    avcodec_flush_buffers(codec);
    const bool mayDiscard = discardsOnlyUnreferenced(codec->codec_id);
    // An H.264 picture that the decoder would discard whole is not handed to it at all: with
    // frame threads, each packet takes a thread's turn, and a turn spent on a discarded picture
    // waits for the picture that thread decoded before.
    int lengthSize = codec->codec_id == AV_CODEC_ID_H264
                         ? h264::lengthSizeFromExtradata(st->codecpar->extradata,
                                                         size_t(std::max(0, st->codecpar->extradata_size)))
                         : -1;
    const auto unreferenced = [&](const AVPacket* p) {
        // New parameters may frame the units otherwise: from there on the decoder sees all.
        if (av_packet_get_side_data(p, AV_PKT_DATA_NEW_EXTRADATA, nullptr))
            lengthSize = -1;
        return lengthSize >= 0 && h264::onlyUnreferencedSlices(p->data, size_t(p->size), lengthSize);
    };

    AVFrame* frame = av_frame_alloc();
    AVFrame* best = av_frame_alloc();
    bool haveBest = false, done = false, draining = false;
    if (!frame || !best) {
        av_frame_free(&frame);
        av_frame_free(&best);
        return nullptr;
    }
    // Takes every frame the decoder has ready; false once the decoder is drained or broken.
    auto receive = [&]() {
        for (;;) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == AVERROR(EAGAIN))
                return true;
            if (r < 0)
                return false;
            int64_t ts = frame->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE)
                ts = frame->pts;
            if (ts == AV_NOPTS_VALUE || ts <= target || !haveBest) {
                av_frame_unref(best);
                av_frame_move_ref(best, frame);
                haveBest = true;
                if (ts != AV_NOPTS_VALUE && ts >= target) {
                    done = true;
                    return true;
                }
            } else {
                av_frame_unref(frame);
                done = true;
                return true;
            }
        }
    };
    auto drain = [&] {
        draining = true;
        avcodec_send_packet(codec, nullptr);
    };
    while (!done) {
        // Out of time: what the decoder already holds is all we take.
        if (expired() && !draining)
            drain();
        if (!draining) {
            AVPacket* packet = ahead.next();
            if (!packet) {
                drain();
            } else {
                const bool last = ahead.isShown(packet);
                const bool passedOver = mayDiscard && ahead.passedOver(packet);
                if (unreferenced(packet) && passedOver) {
                    ahead.pop();
                    continue;
                }
                codec->skip_frame = passedOver ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                int sent = avcodec_send_packet(codec, packet);
                if (sent == AVERROR(EAGAIN)) {
                    if (!receive() || done)
                        break;
                    sent = avcodec_send_packet(codec, packet);
                }
                // A damaged packet is skipped; the decoder goes on with the next one.
                ahead.pop();
                if (last)
                    drain();
            }
        }
        if (!receive())
            break;
    }
    av_frame_free(&frame);
    // The decoder's frames and threads are let go before the frame is converted; the next
    // request opens it again with the threads it is given.
    avcodec_free_context(&codec);
    if (!haveBest) {
        av_frame_free(&best);
        return nullptr;
    }
    return best;
}

int Movie::convert(const AVFrame* frame, bool highQuality, int threads, DropsizeMovieAllocate allocate,
                   void* context) const
{
    const int fw = frame->width, fh = frame->height;
    if (!sizeAllowed(fw, fh) || frame->format < 0)
        return DropsizeMovieNotConverted;
    const AVStream* st = format->streams[video];
    const Size shown = displaySize(fw, fh, av_guess_sample_aspect_ratio(format, const_cast<AVStream*>(st),
                                                                          const_cast<AVFrame*>(frame)));
    // The scaled, unrotated picture.
    const int sw = int(rotation % 180 ? shown.height : shown.width);
    const int sh = int(rotation % 180 ? shown.width : shown.height);
    const int outW = int(shown.width), outH = int(shown.height);

    int spp = 0, outRowBytes = 0;
    uint8_t* const out = allocate(context, outW, outH, &spp, &outRowBytes);
    if (!out || (spp != 3 && spp != 4) || outRowBytes < outW * spp)
        return DropsizeMovieNotConverted;
    const AVPixelFormat dstFormat = spp == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;

    const int flags = highQuality ? (SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT) : SWS_BILINEAR;
    // On the threads the decoder had, each converting a band of rows.
    SwsContext* sws = sws_alloc_context();
    if (!sws)
        return DropsizeMovieNotConverted;
    if (av_opt_set_int(sws, "srcw", fw, 0) < 0 || av_opt_set_int(sws, "srch", fh, 0) < 0 ||
        av_opt_set_int(sws, "src_format", frame->format, 0) < 0 || av_opt_set_int(sws, "dstw", sw, 0) < 0 ||
        av_opt_set_int(sws, "dsth", sh, 0) < 0 || av_opt_set_int(sws, "dst_format", dstFormat, 0) < 0 ||
        av_opt_set_int(sws, "sws_flags", flags, 0) < 0 || av_opt_set_int(sws, "threads", std::max(1, threads), 0) < 0 ||
        sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return DropsizeMovieNotConverted;
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
        const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ||
                              frame->format == AV_PIX_FMT_YUVJ420P || frame->format == AV_PIX_FMT_YUVJ422P ||
                              frame->format == AV_PIX_FMT_YUVJ444P;
        sws_setColorspaceDetails(sws, sws_getCoefficients(swsColorspace(frame)), fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }

    const bool direct = rotation == 0 && !mirrored;
    const int64_t scratchRow = int64_t(sw) * spp;
    std::vector<uint8_t> scratch;
    uint8_t* dst[4] = {nullptr, nullptr, nullptr, nullptr};
    int dstStride[4] = {0, 0, 0, 0};
    if (direct) {
        dst[0] = out;
        dstStride[0] = outRowBytes;
    } else {
        scratch.resize(size_t(scratchRow * sh));
        dst[0] = scratch.data();
        dstStride[0] = int(scratchRow);
    }
    // The rows are ours: the frame converted into borrows them.
    AVFrame* into = av_frame_alloc();
    AVBufferRef* rows = into ? av_buffer_create(dst[0], size_t(dstStride[0]) * size_t(sh), [](void*, uint8_t*) {},
                                                nullptr, 0)
                             : nullptr;
    int scaled = -1;
    if (rows) {
        into->buf[0] = rows;
        into->data[0] = dst[0];
        into->linesize[0] = dstStride[0];
        into->width = sw;
        into->height = sh;
        into->format = dstFormat;
        scaled = sws_scale_frame(sws, into, frame);
    }
    av_frame_free(&into);
    sws_freeContext(sws);
    if (scaled < 0)
        return DropsizeMovieNotConverted;

    const int64_t outRow = outRowBytes;
    if (!direct) {
        // out(x, y) takes in(ix, iy): mirror first, then turn clockwise.
        for (int y = 0; y < outH; ++y) {
            uint8_t* row = out + y * outRow;
            for (int x = 0; x < outW; ++x) {
                int ix, iy;
                switch (rotation) {
                case 90: ix = y; iy = sh - 1 - x; break;
                case 180: ix = sw - 1 - x; iy = sh - 1 - y; break;
                case 270: ix = sw - 1 - y; iy = x; break;
                default: ix = x; iy = y; break;
                }
                if (mirrored)
                    ix = sw - 1 - ix;
                std::memcpy(row + int64_t(x) * spp, scratch.data() + iy * scratchRow + int64_t(ix) * spp, size_t(spp));
            }
        }
    }
    if (spp == 4) // movie frames are opaque
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x)
                out[y * outRow + int64_t(x) * 4 + 3] = 255;
    return DropsizeMovieFrameOK;
}

QStringList videoFileTypes()
{
    // The container kinds that carry video; pure audio, subtitle, image and raw elementary
    // stream formats are left out.
    static const QSet<QString> videoContainers = {
        QStringLiteral("mov"),  QStringLiteral("qt"),   QStringLiteral("mp4"),  QStringLiteral("m4v"),
        QStringLiteral("3gp"),  QStringLiteral("3g2"),  QStringLiteral("mj2"),  QStringLiteral("psp"),
        QStringLiteral("ismv"), QStringLiteral("f4v"),  QStringLiteral("mkv"),  QStringLiteral("mk3d"),
        QStringLiteral("webm"), QStringLiteral("avi"),  QStringLiteral("flv"),  QStringLiteral("dv"),
        QStringLiteral("dif"),  QStringLiteral("nut"),  QStringLiteral("ogv"),  QStringLiteral("mpg"),
        QStringLiteral("mpeg"), QStringLiteral("m1v"),  QStringLiteral("m2v"),  QStringLiteral("vob"),
        QStringLiteral("ts"),   QStringLiteral("m2t"),  QStringLiteral("m2ts"), QStringLiteral("mts"),
        QStringLiteral("asf"),  QStringLiteral("wmv"),  QStringLiteral("mxf"),  QStringLiteral("rm"),
        QStringLiteral("rmvb"), QStringLiteral("wtv"),  QStringLiteral("y4m"),  QStringLiteral("ivf"),
    };
    // Demuxers that recognise their files by content and name no extensions of their own.
    static const std::vector<std::pair<const char*, QStringList>> byContent = {
        {"mpeg", {QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("vob")}},
        {"mpegts", {QStringLiteral("ts"), QStringLiteral("m2ts"), QStringLiteral("mts"), QStringLiteral("m2t")}},
        {"mpegvideo", {QStringLiteral("m1v"), QStringLiteral("m2v")}},
        {"asf", {QStringLiteral("asf"), QStringLiteral("wmv")}},
        {"ogg", {QStringLiteral("ogv")}},
        {"mxf", {QStringLiteral("mxf")}},
        {"rm", {QStringLiteral("rm"), QStringLiteral("rmvb")}},
        {"wtv", {QStringLiteral("wtv")}},
        {"mov,mp4,m4a,3gp,3g2,mj2", {QStringLiteral("mov"), QStringLiteral("qt")}},
    };
    QStringList out;
    try {
        // Keeps the list to video containers and free of repeats: an "mp3" from a demuxer is
        // dropped, and "mov" appears once although both sources may name it.
        auto add = [&](const QString& ext) {
            if (videoContainers.contains(ext) && !out.contains(ext))
                out.append(ext);
        };
        void* it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it))
            if (f->extensions)
                for (const QString& ext : QString::fromLatin1(f->extensions).split(QLatin1Char(',')))
                    add(ext.trimmed().toLower());
        // These are added only if this FFmpeg build has the demuxer, so the list does not promise
        // formats that it cannot open.
        for (const auto& [name, extensions] : byContent)
            if (av_find_input_format(name))
                for (const QString& ext : extensions)
                    add(ext);
    } catch (...) {
    }
    return out;
}

} // namespace

extern "C" {

namespace {

// The handle belongs to the caller and goes back through closeMovie(). No exception leaves this C
// interface; a failure gives null and a message, cut to the buffer's size if need be.
void* openMovie(const char* path, double operationSeconds, char* error, size_t errorSize)
{
    try {
        auto movie = std::make_unique<Movie>();
        movie->path = QByteArray(path);
        movie->operationSeconds = operationSeconds;
        QString why;
        if (!movie->open(&why)) {
            if (error && errorSize > 0)
                std::snprintf(error, errorSize, "%s", why.toUtf8().constData());
            return nullptr;
        }
        return movie.release();
    } catch (...) {
        if (error && errorSize > 0)
            std::snprintf(error, errorSize, "%s", "the movie could not be opened");
        return nullptr;
    }
}

void closeMovie(void* movie) { delete static_cast<Movie*>(movie); }

// The handle must not be null. If reopening failed during an earlier request for a frame, the
// movie is reported here as neither loaded nor having video, while the size found before remains.
void movieInfo(void* handle, DropsizeMovieInfo* out)
{
    const Movie& m = *static_cast<const Movie*>(handle);
    out->loaded = m.format != nullptr;
    out->hasVideo = m.format && m.video >= 0;
    out->hasAudio = m.hasAudio;
    out->durationMicroseconds =
        m.durationMicroseconds == AV_NOPTS_VALUE || m.durationMicroseconds < 0 ? -1 : m.durationMicroseconds;
    out->naturalWidth = m.natural.width;
    out->naturalHeight = m.natural.height;
}

int frameAt(void* handle, double seconds, int highQuality, int threads, DropsizeMovieAllocate allocate,
            void* context)
{
    try {
        Movie& m = *static_cast<Movie*>(handle);
        AVFrame* frame = m.decodeFrameAt(seconds, threads);
        if (!frame)
            return DropsizeMovieNoFrame;
        int result = DropsizeMovieNotConverted;
        try {
            result = m.convert(frame, highQuality != 0, threads, allocate, context);
        } catch (...) {
        }
        av_frame_free(&frame);
        return result;
    } catch (...) {
        return DropsizeMovieNoFrame;
    }
}

// The joined list is static, so the returned pointer stays valid after the call and the caller
// must not free it.
const char* fileTypes()
{
    static const QByteArray list = videoFileTypes().join(QLatin1Char(',')).toLatin1();
    return list.constData();
}

} // namespace

__attribute__((visibility("default"))) const DropsizeMovieModule* dropsize_movie_module(void)
{
    // The functions are matched to the table's fields by position, so their order here has to
    // follow the declaration of the struct.
    static const DropsizeMovieModule module{kDropsizeMovieModuleVersion, openMovie, closeMovie, movieInfo, frameAt,
                                            fileTypes};
    return &module;
}

} // extern "C"
