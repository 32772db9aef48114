/*
 * Passes each camera call straight to its libcamlink function and hands the library's result back
 * unchanged, so the caller has to judge success or failure itself.
 */
#include "camera/CamlinkCamera.h"

#include <camlink.h>

namespace pictavo {

int CamlinkCamera::Open() { return CamOpen(); }

int CamlinkCamera::Close() { return CamClose(); }

int CamlinkCamera::GetImage(void* dest, int bytes, int* bytesOut) {
    return CamGetImage(dest, bytes, bytesOut);
}

int CamlinkCamera::GetControlValue(unsigned id, void* out, int outBytes, int* bytesOut) {
    return CamGetControlValue(id, out, outBytes, bytesOut);
}

int CamlinkCamera::SetControlValue(unsigned id, int value, int bytes) {
    return CamSetControlValue(id, value, bytes);
}

}  // namespace pictavo
