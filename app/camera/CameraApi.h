// The five camera library calls the program makes. The real one calls libcamlink; the test double
// records each call (and the waits between them through the clock) and answers from a script.
#pragma once

namespace pictavo {

class CameraApi {
public:
    virtual ~CameraApi() = default;
    virtual int Open() = 0;
    virtual int Close() = 0;
    virtual int GetImage(void* dest, int bytes, int* bytesOut) = 0;
    virtual int GetControlValue(unsigned id, void* out, int outBytes, int* bytesOut) = 0;
    virtual int SetControlValue(unsigned id, int value, int bytes) = 0;
};

}  // namespace pictavo
