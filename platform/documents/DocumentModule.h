#pragma once
// The one door into the PDF renderer, a shared module of its own: poppler and what it pulls in
// are loaded only when the first document is drawn or read. Plain types only, so that the
// module links nothing of ours.
#include <cstddef>
#include <cstdint>

extern "C" {

// Hands out a sheet of width × height pixels, each a native 32-bit ARGB word, rows of
// `*bytesPerRow` bytes; null refuses it.
typedef uint8_t* (*DropsizeDocumentAllocate)(void* context, int width, int height, int* bytesPerRow);

struct DropsizeDocumentModule {
    int version;
    // The document in `bytes`, which must outlive it; null when it is no readable, unlocked
    // PDF with a page.
    void* (*open)(const char* bytes, size_t size);
    void (*close)(void* document);
    int (*pageCount)(void* document);
    // The page's crop box in points with its rotation applied; 0 when it has no positive extent.
    int (*pageSize)(void* document, int page, double* width, double* height);
    // The page at the resolutions, `width` × `height` pixels from its top left, antialiased, on
    // `paper` (ARGB); 0 when it cannot be rendered.
    int (*render)(void* document, int page, double xres, double yres, int width, int height, uint32_t paper,
                  DropsizeDocumentAllocate allocate, void* context);
    // 1 when the bytes are a PDF that opens only with a password that is not the empty one.
    int (*isLocked)(const char* bytes, size_t size);
};
}

inline constexpr int kDropsizeDocumentModuleVersion = 2;
inline constexpr const char* kDropsizeDocumentModuleName = "document";
inline constexpr const char* kDropsizeDocumentModuleEntry = "dropsize_document_module";
