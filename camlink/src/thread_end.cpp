#include "thread_end.h"

#include <atomic>

#ifdef __linux__
#include <pthread.h>
#endif

#ifdef _WIN32
#include <windows.h>

#include <array>
#include <mutex>
#endif

namespace camlink {
namespace {

std::atomic<bool> unloading{false};

#ifdef _WIN32
// The library runs at most three threads: the reader, the converter and the read watchdog.
constexpr size_t kMaxParked = 4;

struct Parking {
    HANDLE parked = nullptr;  // a semaphore each parking thread releases once
    HANDLE never = nullptr;   // an event nobody sets: the parked threads' wait
    std::mutex mutex;
    std::array<HANDLE, kMaxParked> threads{};  // the parked threads, to end them
    size_t threadCount = 0;
    int leftToPark = 0;
};

Parking& TheParking() {
    static Parking parking;
    return parking;
}
#endif

}  // namespace

bool UnloadingLibrary() { return unloading.load(); }

#ifdef _WIN32
void BeginUnload() {
    Parking& p = TheParking();
    p.parked = CreateSemaphoreW(nullptr, 0, static_cast<LONG>(kMaxParked), nullptr);
    p.never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    unloading = p.parked && p.never;
}

void LeaveThreadToPark(std::thread& thread) {
    ++TheParking().leftToPark;
    thread.detach();
}

void EndThreadIfUnloading() {
    if (!unloading) return;
    Parking& p = TheParking();
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, THREAD_SET_CONTEXT, FALSE, 0);
    {
        std::lock_guard lock(p.mutex);
        if (self && p.threadCount < kMaxParked) p.threads[p.threadCount++] = self;
    }
    // Reports the park and waits in one call: once the unloading thread sees the report, this
    // thread is inside the wait and comes out of it only to end.
    for (;;) SignalObjectAndWait(p.parked, p.never, INFINITE, TRUE);
}

void EndParkedThreads(std::chrono::milliseconds limit) {
    if (!unloading) return;
    Parking& p = TheParking();
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    for (int i = 0; i < p.leftToPark; ++i) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end || WaitForSingleObject(p.parked, static_cast<DWORD>(end - now)) != WAIT_OBJECT_0) break;
    }
    // ExitThread itself runs in the parked thread, not a function of this library: the thread
    // ends once the loader lets it, after this library is gone.
    const auto exitThread = reinterpret_cast<PAPCFUNC>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ExitThread")));
    std::lock_guard lock(p.mutex);
    for (size_t i = 0; i < p.threadCount; ++i) {
        if (exitThread) QueueUserAPC(exitThread, p.threads[i], 0);
        CloseHandle(p.threads[i]);
    }
    p.threadCount = 0;
}
#else
void BeginUnload() {}
void LeaveThreadToPark(std::thread& thread) { thread.join(); }
void EndThreadIfUnloading() {}
void EndParkedThreads(std::chrono::milliseconds) {}
#endif

void NameThisThread(const char* name) {
#ifdef __linux__
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

}  // namespace camlink
