// The exported control and frame calls: session check, identifier ranges and argument checks,
// then the control table or the streaming engine.
#include <cstring>
#include <span>

#include "call_gate.h"
#include "camlink.h"
#include "controls.h"
#include "session.h"

using namespace camlink;

namespace {

constexpr unsigned kFirstLibraryControl = 128;
constexpr unsigned kFirstRefusedControl = 256;

// A block write through CamSetControlValue carries at most the int's four bytes.
constexpr int kMaxValueBlockBytes = static_cast<int>(sizeof(int));

int WriteControl(unsigned id, uint16_t value, int blockBytes, const uint8_t* block) {
    CameraSession& session = Session();
    if (id < kFirstLibraryControl) return WriteDeviceControl(session, id, value, blockBytes, block);
    return WriteLibraryControl(session, id, value);
}

}  // namespace

extern "C" {

CAMLINK_API int CamGetControlValue(unsigned id, void* out, int outBytes, int* bytesOut) {
    const CallTurn turn(ExportGate(), CallGate::Clock::now() + kOtherCallWait);
    if (!turn) return CAM_ERR_FAILED;
    CameraSession& session = Session();
    if (!session.isOpen) return CAM_ERR_FAILED;
    if (id >= kFirstRefusedControl) return CAM_ERR_UNSUPPORTED;
    if (outBytes < 0) return CAM_ERR_PARAM;
    if (!out && outBytes > 0) return IsStringControl(id) ? CAM_ERR_FAILED : CAM_ERR_PARAM;

    std::span<uint8_t> buffer(static_cast<uint8_t*>(out), static_cast<size_t>(outBytes));
    if (!buffer.empty()) std::memset(buffer.data(), 0, buffer.size());
    if (id < kFirstLibraryControl && IsStringControl(id)) return ReadDeviceControl(session, id, buffer, bytesOut);

    const int result = id < kFirstLibraryControl ? ReadDeviceControl(session, id, buffer, bytesOut)
                                                 : ReadLibraryControl(session, id, buffer);
    if (bytesOut && result != CAM_ERR_BUFFER) *bytesOut = outBytes;
    return result;
}

CAMLINK_API int CamSetControlValue(unsigned id, int value, int bytes) {
    const CallTurn turn(ExportGate(), CallGate::Clock::now() + kOtherCallWait);
    if (!turn) return CAM_ERR_FAILED;
    if (!Session().isOpen) return CAM_ERR_FAILED;
    if (id == 0 || id >= kFirstRefusedControl) return CAM_ERR_UNSUPPORTED;
    if (id == CAM_CTL_BLOCK && bytes > kMaxValueBlockBytes) return CAM_ERR_PARAM;
    uint8_t block[sizeof value];
    std::memcpy(block, &value, sizeof value);  // the argument's bytes as they lie in memory
    return WriteControl(id, static_cast<uint16_t>(value & 0xFFFF), bytes, block);
}

CAMLINK_API int CamSetControlPValue(unsigned id, const void* value, int bytes) {
    const CallTurn turn(ExportGate(), CallGate::Clock::now() + kOtherCallWait);
    if (!turn) return CAM_ERR_FAILED;
    if (!Session().isOpen) return CAM_ERR_FAILED;
    if (id == 0 || id >= kFirstRefusedControl) return CAM_ERR_UNSUPPORTED;
    if (!value || bytes <= 0) return CAM_ERR_PARAM;
    const auto* block = static_cast<const uint8_t*>(value);
    // Only the given bytes are read: a one-byte value is that byte, a longer one its first 16 bits
    // (a block write reads the block itself).
    uint16_t value16 = block[0];
    if (bytes >= 2) std::memcpy(&value16, block, sizeof value16);
    return WriteControl(id, value16, bytes, block);
}

CAMLINK_API int CamGetImage(void* dest, int bytes, int* bytesOut) {
    const auto called = CallGate::Clock::now();
    const CallTurn turn(ExportGate(), called + kImageCallWait);
    if (!turn) return CAM_ERR_FAILED;
    CameraSession& session = Session();
    if (!session.isOpen) return CAM_ERR_FAILED;
    return session.stream.GetImage(dest, bytes, bytesOut, called);
}

}  // extern "C"

