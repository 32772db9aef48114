// A large work buffer whose pages come straight from the system and go back to it whole when the
// buffer is released. A block this size from the C library's heap may be kept by the heap after
// it is freed, so a station would hold the memory of its largest photograph for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace pictavo {

class PageBuffer {
public:
    PageBuffer() = default;
    // Zero-filled pages (touched only when written); throws std::bad_alloc when the system has none.
    explicit PageBuffer(std::size_t bytes);
    ~PageBuffer() { Release(); }
    PageBuffer(PageBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)) {}
    PageBuffer& operator=(PageBuffer&& other) noexcept {
        if (this != &other) {
            Release();
            m_data = std::exchange(other.m_data, nullptr);
            m_bytes = std::exchange(other.m_bytes, 0);
        }
        return *this;
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    uint8_t* Data() const { return m_data; }
    std::size_t Bytes() const { return m_bytes; }
    // Gives the pages back to the system.
    void Release();

private:
    uint8_t* m_data = nullptr;
    std::size_t m_bytes = 0;
};

}  // namespace pictavo
