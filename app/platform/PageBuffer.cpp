/*
 * Maps a buffer's memory as private anonymous pages and unmaps it again on release.
 */
#include "platform/PageBuffer.h"

#include <sys/mman.h>

#include <new>

namespace pictavo {

PageBuffer::PageBuffer(std::size_t bytes) {
    if (bytes == 0) return;
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    m_data = static_cast<uint8_t*>(pages);
    m_bytes = bytes;
}

void PageBuffer::Release() {
    if (m_data != nullptr) ::munmap(m_data, m_bytes);
    // Cleared so that a second Release, or the destructor after it, unmaps nothing.
    m_data = nullptr;
    m_bytes = 0;
}

}  // namespace pictavo
