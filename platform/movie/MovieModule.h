#pragma once
// The one door into the movie decoder, a shared module of its own: FFmpeg, and the hundred
// libraries it pulls in, are loaded only when the first movie turns up. Plain types only, so
// that the module links nothing of ours.
#include <cstddef>
#include <cstdint>

extern "C" {

struct DropsizeMovieInfo {
    int loaded;   // the file is open (a failed re-open after a seek closes it)
    int hasVideo;
    int hasAudio;
    int64_t durationMicroseconds; // negative when unknown
    double naturalWidth, naturalHeight; // the display size, zero without video
};

// Hands out the pixels for a frame of width × height: 8-bit samples, 3 or 4 per pixel
// (`*samplesPerPixel`), rows of `*bytesPerRow` bytes; null refuses the frame.
typedef uint8_t* (*DropsizeMovieAllocate)(void* context, int width, int height, int* samplesPerPixel,
                                          int* bytesPerRow);

enum DropsizeMovieFrameResult { DropsizeMovieFrameOK = 0, DropsizeMovieNoFrame = 1, DropsizeMovieNotConverted = 2 };

struct DropsizeMovieModule {
    int version;
    // The movie at the absolute `path` (bytes as the file system has them), or null with the
    // reason in `error`. Every operation on it is bounded by
    // `operationSeconds`.
    void* (*open)(const char* path, double operationSeconds, char* error, size_t errorSize);
    void (*close)(void* movie);
    void (*info)(void* movie, DropsizeMovieInfo* out);
    // The frame shown at `seconds`, at the natural size, rotation and pixel aspect applied,
    // decoded on at most `threads` threads.
    int (*frameAt)(void* movie, double seconds, int highQuality, int threads, DropsizeMovieAllocate allocate,
                   void* context);
    // The extensions of the video containers the demuxers take, comma-separated.
    const char* (*fileTypes)(void);
};
}

inline constexpr int kDropsizeMovieModuleVersion = 2;
inline constexpr const char* kDropsizeMovieModuleName = "movie";
inline constexpr const char* kDropsizeMovieModuleEntry = "dropsize_movie_module";
