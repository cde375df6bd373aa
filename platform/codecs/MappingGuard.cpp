#include "platform/codecs/MappingGuard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace codecs::mapping {

namespace {

// The handler may run at any moment in any thread, so the live mappings sit in a fixed table
// of atomics it can read without a lock. Each slot's range is versioned (odd while it
// changes), so the handler never matches a range half written by another thread.
constexpr size_t kSlots = 128;

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uint32_t> version{0};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> damaged{false};
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<uintptr_t>::is_always_lock_free);

Slot slots[kSlots];
struct sigaction previous {};
uintptr_t pageSize = 4096;

// The range of a slot that is enlisted and not changing, or false.
bool settledRange(const Slot& slot, uintptr_t& begin, uintptr_t& end)
{
    const uint32_t before = slot.version.load();
    if (before & 1)
        return false;
    begin = slot.begin.load();
    end = slot.end.load();
    return slot.version.load() == before && begin < end;
}

// Hands the signal on as though our handler had never been installed.
void passOn(int signal, siginfo_t* info, void* context)
{
    const bool fault = info && info->si_code > 0;
    if (previous.sa_handler == SIG_IGN && !fault)
        return;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(signal, info, context);
        else
            previous.sa_handler(signal);
        return;
    }
    // The default ends the process; a fault cannot be ignored. The signal is blocked while
    // we run, so it arrives as soon as we return.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void onBusError(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // Only a fault names an address; a sent signal's fields mean something else.
    if (info && info->si_code > 0) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        for (Slot& slot : slots) {
            uintptr_t begin = 0, end = 0;
            if (!settledRange(slot, begin, end) || address < begin || address >= end)
                continue;
            // The file ends before the missing page, so every later page would fault as well:
            // zeros from there to the end of the mapping, in one go. The mapping is page aligned.
            const uintptr_t from = address / pageSize * pageSize;
            const uintptr_t to = (end + pageSize - 1) / pageSize * pageSize;
            if (::mmap(reinterpret_cast<void*>(from), to - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                       -1, 0) == MAP_FAILED)
                break;
            slot.damaged.store(true);
            errno = savedErrno;
            return;
        }
    }
    errno = savedErrno;
    passOn(signal, info, context);
}

bool installHandler()
{
    static const bool installed = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0)
            pageSize = uintptr_t(page);
        // What was there before is known before ours can run.
        if (::sigaction(SIGBUS, nullptr, &previous) != 0)
            return false;
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // A sanitizer told to keep its own handler may refuse ours without saying so.
        struct sigaction now {};
        return ::sigaction(SIGBUS, &action, nullptr) == 0 && ::sigaction(SIGBUS, nullptr, &now) == 0 &&
               (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onBusError;
    }();
    return installed;
}

} // namespace

int enlist(const void* begin, size_t length)
{
    if (length == 0 || !installHandler())
        return -1;
    for (size_t i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        if (slot.taken.exchange(true))
            continue;
        slot.version.fetch_add(1);
        slot.begin.store(reinterpret_cast<uintptr_t>(begin));
        slot.end.store(reinterpret_cast<uintptr_t>(begin) + length);
        slot.damaged.store(false);
        slot.version.fetch_add(1);
        return int(i);
    }
    return -1;
}

void discharge(int index)
{
    if (index < 0 || size_t(index) >= kSlots)
        return;
    Slot& slot = slots[index];
    slot.version.fetch_add(1);
    slot.begin.store(0);
    slot.end.store(0);
    slot.version.fetch_add(1);
    slot.taken.store(false);
}

bool damaged(int index)
{
    return index >= 0 && size_t(index) < kSlots && slots[index].damaged.load();
}

} // namespace codecs::mapping
