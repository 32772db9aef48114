// camlink.dll's entry point: FreeLibrary with a session open closes the session first.
#ifdef _WIN32
#include <windows.h>

#include "session_lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // reserved is null when FreeLibrary unloads the library; at the end of the process it is not,
    // and then the library's threads are gone already and nothing may wait for them.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) camlink::CloseSessionAtUnload();
    return TRUE;
}
#endif
