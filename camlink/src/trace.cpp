/*
 * Appends device requests to a text file named by the environment, one line per request. Opening
 * decides whether tracing is on; after that each method formats its line from the outcome it is
 * handed, or returns at once when there is no file.
 */
#include "trace.h"

#include "environment.h"

namespace camlink {

void Trace::OpenFromEnvironment() {
    // Dropping the old file first means that a reopen with the variable unset turns tracing off.
    file_.reset();
#ifdef _WIN32
    const std::wstring path = EnvironmentValueW(L"CAMLINK_TRACE").value_or(std::wstring());
    if (path.empty()) return;
    file_.reset(_wfopen(path.c_str(), L"a"));
#else
    const std::string path = EnvironmentText("CAMLINK_TRACE");
    if (path.empty()) return;
    file_.reset(std::fopen(path.c_str(), "a"));
#endif
    // A reader of the file sees each request as soon as it is made: line buffering, or no
    // buffering on Windows, whose C runtime takes _IOLBF for full buffering.
#ifdef _WIN32
    if (file_) std::setvbuf(file_.get(), nullptr, _IONBF, 0);
#else
    // setvbuf has to come before any other operation on the stream, so it follows the open
    // directly.
    if (file_) std::setvbuf(file_.get(), nullptr, _IOLBF, 0);
#endif
}

void Trace::RegisterWrite(uint16_t reg, uint16_t value, bool ok) {
    if (!file_) return;
    // The whole line goes out in one call, so lines from two threads cannot mix.
    std::fprintf(file_.get(), ok ? "write %u %u\n" : "write %u %u fail\n", unsigned{reg}, unsigned{value});
}

void Trace::RegisterRead(uint16_t reg, uint16_t value, bool ok) {
    if (!file_) return;
    if (ok) {
        std::fprintf(file_.get(), "read %u %u\n", unsigned{reg}, unsigned{value});
    } else {
        // A failed read has no value worth showing, so only the register is written, as in "read 5
        // fail".
        std::fprintf(file_.get(), "read %u fail\n", unsigned{reg});
    }
}

void Trace::BlockWrite(uint16_t reg, uint32_t bytes, bool ok) {
    if (!file_) return;
    std::fprintf(file_.get(), ok ? "block-write %u %u\n" : "block-write %u %u fail\n", unsigned{reg},
                 unsigned{bytes});
}

void Trace::BlockRead(uint16_t reg, uint32_t bytes, bool ok) {
    if (!file_) return;
    std::fprintf(file_.get(), ok ? "block-read %u %u\n" : "block-read %u %u fail\n", unsigned{reg},
                 unsigned{bytes});
}

void Trace::BulkRead(uint32_t requested, uint32_t transferred, bool ok) {
    if (!file_) return;
    if (ok) {
        std::fprintf(file_.get(), "bulk-read %u %u\n", unsigned{requested}, unsigned{transferred});
    } else {
        std::fprintf(file_.get(), "bulk-read %u fail\n", unsigned{requested});
    }
}

}  // namespace camlink
