#include <cstddef>
#include <memory>

#include "call_gate.h"
#include "camlink.h"
#include "camlink_registers.h"
#include "controls.h"
#include "session_lifecycle.h"
#include "thread_end.h"

namespace camlink {
namespace {

// Storage for the one session record, constructed on first use and never destroyed.
alignas(CameraSession) std::byte sessionStorage[sizeof(CameraSession)];

CameraSession* ConstructSession() { return std::construct_at(reinterpret_cast<CameraSession*>(sessionStorage)); }

}  // namespace

CameraSession& Session() {
    static CameraSession* const session = ConstructSession();
    return *session;
}

void ClearSession() {
    CameraSession& session = Session();
    std::destroy_at(&session);
    std::construct_at(&session);
}

void CloseSession() {
    CameraSession& session = Session();
    if (session.isOpen) {
        WriteDeviceControl(session, CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 0, nullptr);
        WriteDeviceControl(session, CAM_CTL_CAMERA_ENABLE, 0, 0, nullptr);
    }
    session.stream.Close();  // before the transport goes
    session.transport.Close();
    session.isOpen = false;
    session.transport.trace.Close();
    session.platform.reset();
}

int OpenSession(std::unique_ptr<usb::Platform> platform, std::span<const InterfaceTableEntry> table) {
    CloseSession();
    ClearSession();
    CameraSession& session = Session();
    session.transport.trace.OpenFromEnvironment();
    session.platform = std::move(platform);
    std::unique_ptr<usb::DeviceLink> link =
        session.platform ? OpenFirstEntry(*session.platform, table, session.identity) : nullptr;
    if (!link || session.transport.Attach(std::move(link)) != 0) {
        CloseSession();
        return CAM_ERR_FAILED;
    }
    session.isOpen = true;
    session.transport.link->ReadIdentity(session.identity);
    // The camera is asked for its version and status flags once after opening; nothing uses them.
    uint16_t unused = 0;
    session.transport.ReadRegister(CAM_REG_VERSION, &unused);
    session.transport.ReadRegister(CAM_REG_STATUS_FLAGS, &unused);
    SetOpenDefaults(session.settings);
    SelectSettingsBlock(session, 0);
    if (session.stream.Open() != 0) {
        CloseSession();
        return CAM_ERR_FAILED;
    }
    return CAM_OK;
}

void CloseSessionAtUnload() {
    const CallTurn turn(ExportGate(), std::nullopt);
    BeginUnload();
    CloseSession();
    EndParkedThreads(kThreadEndWait);
}

#ifndef _WIN32
namespace {
// dlclose runs the library's destructors (so does the end of the process): the session is closed
// before its code goes. Windows does this in DllMain, when FreeLibrary unloads the library.
struct CloseAtUnload {
    CloseAtUnload() = default;
    CloseAtUnload(const CloseAtUnload&) = delete;
    CloseAtUnload& operator=(const CloseAtUnload&) = delete;
    ~CloseAtUnload() { CloseSessionAtUnload(); }
} closeAtUnload;
}  // namespace
#endif

}  // namespace camlink

using namespace camlink;

extern "C" {

CAMLINK_API int CamOpen(void) {
    const CallTurn turn(ExportGate(), CallGate::Clock::now() + kOtherCallWait);
    if (!turn) return CAM_ERR_FAILED;
    return OpenSession(usb::SelectPlatform(), kInterfaceTable);
}

CAMLINK_API int CamClose(void) {
    const CallTurn turn(ExportGate(), std::nullopt);
    CloseSession();
    return CAM_OK;
}

}  // extern "C"
