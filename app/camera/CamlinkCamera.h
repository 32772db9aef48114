// The program's camera calls going to libcamlink, linked at load time.
#pragma once

#include "camera/CameraApi.h"

namespace pictavo {

class CamlinkCamera final : public CameraApi {
public:
    int Open() override;
    int Close() override;
    int GetImage(void* dest, int bytes, int* bytesOut) override;
    int GetControlValue(unsigned id, void* out, int outBytes, int* bytesOut) override;
    int SetControlValue(unsigned id, int value, int bytes) override;
};

}  // namespace pictavo
