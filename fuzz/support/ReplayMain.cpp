// The main of a fuzz target in the ordinary build: every file named on the command line, and
// every file in every folder named there, goes once through LLVMFuzzerTestOneInput. The test
// run replays each target's seeds and regression inputs this way, without clang.
//
// Two checks stand in for the sanitizers an ordinary build lacks: each input lies at the very
// end of its memory, right before a page that may not be touched, so that reading past it
// stops the program; and a single allocation larger than any input here may ask for stops it
// as well (as the fuzzer's -malloc_limit_mb does), so that a file which makes a decoder
// allocate for what it merely declares is a failure, not a slow pass.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "fuzz/support/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

#if defined(__SANITIZE_ADDRESS__)
#define DROPSIZE_REPLAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DROPSIZE_REPLAY_SANITIZED 1
#endif
#endif

#ifndef DROPSIZE_REPLAY_SANITIZED
// The allocator's own entry points, under the names the C library exports them by.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {

void checkAllocation(size_t bytes)
{
    if (bytes <= fuzzlimits::kMaxReplayAllocation)
        return;
    char message[160];
    const int n = std::snprintf(message, sizeof message,
                                "replay: an allocation of %zu bytes is over the limit of %zu\n", bytes,
                                fuzzlimits::kMaxReplayAllocation);
    if (n > 0)
        (void)!::write(2, message, size_t(n));
    std::abort();
}

} // namespace

// Every allocation of the process passes here, the libraries' included.
extern "C" void* malloc(size_t n)
{
    checkAllocation(n);
    return __libc_malloc(n);
}

extern "C" void* calloc(size_t count, size_t n)
{
    if (n && count > SIZE_MAX / n)
        return __libc_calloc(count, n); // fails, as it should
    checkAllocation(count * n);
    return __libc_calloc(count, n);
}

extern "C" void* realloc(void* p, size_t n)
{
    checkAllocation(n);
    return __libc_realloc(p, n);
}

extern "C" void* memalign(size_t alignment, size_t n)
{
    checkAllocation(n);
    return __libc_memalign(alignment, n);
}

extern "C" void* aligned_alloc(size_t alignment, size_t n)
{
    checkAllocation(n);
    return __libc_memalign(alignment, n);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t n)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    checkAllocation(n);
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
#endif

namespace {

// Runs one input placed so that its last byte is the last one before an inaccessible page.
bool replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t span = (bytes.size() + page - 1) / page * page + page;
    void* base = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return false;
    auto* guard = static_cast<uint8_t*>(base) + span - page;
    ::mprotect(guard, page, PROT_NONE);
    uint8_t* data = guard - bytes.size();
    std::copy(bytes.begin(), bytes.end(), data);
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(data, bytes.size());
    ::munmap(base, span);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path, error))
                if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                ok = replay(file) && ok;
                ++inputs;
            }
        } else if (std::filesystem::exists(path, error)) {
            ok = replay(path) && ok;
            ++inputs;
        }
    }
    std::fprintf(stderr, "replay: %d inputs\n", inputs);
    // A target without a single input tests nothing: that is a failure too.
    return ok && inputs > 0 ? 0 : 1;
}
