// A heap buffer owned by the session: frame slots, the direct buffer and the work buffers. It is
// resized only when the needed size changes, so a stream restart with the same geometry allocates
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

namespace camlink {

class FrameBuffer {
public:
    // False when the memory cannot be obtained; the buffer is then empty.
    bool Resize(uint32_t bytes) {
        if (bytes == size_ && data_) return true;
        Release();
        if (bytes == 0) return true;
        try {
            data_ = std::make_unique<uint8_t[]>(bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        size_ = bytes;
        return true;
    }
    void Release() {
        data_.reset();
        size_ = 0;
    }
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    uint32_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    uint32_t size_ = 0;
};

}  // namespace camlink
