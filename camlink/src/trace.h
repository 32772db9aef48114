// The device trace: with CAMLINK_TRACE=FILE every device request appends one line in decimal
// ("write R V", "read R V", "block-write R N", "block-read R N", "bulk-read N M", with "fail" in
// place of the result or appended on failure). Without the variable nothing is opened and each
// request costs one null check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace camlink {

class Trace {
public:
    // Opens the file named by CAMLINK_TRACE for appending; stays off when it is unset or empty.
    void OpenFromEnvironment();
    void Close() { file_.reset(); }
    bool on() const { return file_ != nullptr; }

    void RegisterWrite(uint16_t reg, uint16_t value, bool ok);
    void RegisterRead(uint16_t reg, uint16_t value, bool ok);
    void BlockWrite(uint16_t reg, uint32_t bytes, bool ok);
    void BlockRead(uint16_t reg, uint32_t bytes, bool ok);
    void BulkRead(uint32_t requested, uint32_t transferred, bool ok);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // Lines come from the caller's thread and the reader thread; stdio locks each call.
    std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace camlink
