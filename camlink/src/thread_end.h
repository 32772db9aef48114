// How the library's threads end when the library is unloaded with a session open (FreeLibrary on
// Windows). The loader holds its lock while it unloads the library, and a thread cannot finish
// ending without that lock, so the unloading thread cannot join the library's threads. Instead
// each thread, told to quit, parks in one system call that both reports it parked and waits, and is
// then made to end from inside that wait (ExitThread, queued to it), so that it runs none of the
// library's code once the library is gone. Otherwise, and on Linux (where dlclose runs the
// library's destructors without such a lock), threads are joined as usual.
#pragma once

#include <chrono>
#include <thread>

namespace camlink {

// True from BeginUnload on.
bool UnloadingLibrary();

// A library thread's last call: while the library is unloaded it parks there and never returns.
void EndThreadIfUnloading();

// In place of join while unloading: the thread is left to park (EndParkedThreads ends it).
void LeaveThreadToPark(std::thread& thread);

// Names the calling thread for the process's thread list (top -H, /proc), where the stream's cost
// is looked up; Linux only, at most 15 characters.
void NameThisThread(const char* name);

// The unloading thread: before the session closes, and after it closed, to end the threads that
// were left to park (waiting at most `limit` for them to park).
void BeginUnload();
void EndParkedThreads(std::chrono::milliseconds limit);

}  // namespace camlink
