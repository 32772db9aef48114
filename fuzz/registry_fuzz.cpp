// The settings file as an attacker or a careless editor might leave it: any bytes are loaded
// through the registry hive, a few values (taken from the end of the input) are written back, and
// the file is read again. Besides memory errors (the sanitizers), it checks what loading and
// saving promise:
//   - the key reads what the file holds, the last line of a value counting;
//   - every written value reads back as written and is named by exactly one line of the key;
//   - every other value of the key, and of another key, reads as before;
//   - the file keeps its encoding, or becomes UTF-16LE from ASCII or REGEDIT4 (Windows-1252).
#include "platform/RegFileText.h"
#include "platform/RegistryHive.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pictavo::RegistryValue;
namespace regfile = pictavo::regfile;

constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Pictavo";
constexpr char kOtherKey[] = "HKEY_CURRENT_USER\\Software\\Other";
const char* const kNames[] = {"Zoom Position", "Path", "PASSWORD", "@", "Quote \"q\" \\", "Top", "x"};

std::filesystem::path HiveFile() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "pictavo-registry-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern) / "registry.reg";
    }();
    return file;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "registry_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// Bytes from the end of the input, so that the file part stays as the fuzzer found it.
class Tail {
public:
    Tail(const uint8_t* data, size_t& size) : data_(data), size_(size) {}
    uint8_t Byte() { return size_ == 0 ? 0 : data_[--size_]; }

private:
    const uint8_t* data_;
    size_t& size_;
};

// Valid UTF-8 with control characters, quotes, backslashes, characters beyond ASCII and pieces
// of the file's own syntax.
std::string TextFrom(Tail& tail) {
    static const char* const kPieces[] = {"a", "Z", " ", "\\", "\"", "\n", "\r", "\t", "\x7f",
                                          "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "=", "[",
                                          "]", ";", ",", "hex(1):", "dword:"};
    std::string text;
    for (int count = tail.Byte() % 24; count > 0; --count) {
        text += kPieces[tail.Byte() % (sizeof kPieces / sizeof *kPieces)];
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tail tail(data, size);
    std::vector<std::pair<std::string, RegistryValue>> writes;
    for (int count = tail.Byte() % 5; count > 0; --count) {
        const std::string name = kNames[tail.Byte() % (sizeof kNames / sizeof *kNames)];
        if (tail.Byte() % 2 == 0) {
            writes.emplace_back(name, static_cast<uint32_t>(tail.Byte()) << 24 | tail.Byte());
        } else {
            writes.emplace_back(name, TextFrom(tail));
        }
    }
    const std::string original(reinterpret_cast<const char*>(data), size);
    const auto file = HiveFile();
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(original.data(), static_cast<std::streamsize>(size));

    const auto decoded = regfile::Decode(original);
    const auto before = regfile::ValuesOf(decoded.text, kKey);
    const auto otherBefore = regfile::ValuesOf(decoded.text, kOtherKey);

    auto key = pictavo::RegistryHive(file).CreateKey("Software\\Pictavo");
    if (!key) Fail("a file that exists was not read", original);
    for (const char* name : kNames) {
        const auto found = before.find(regfile::Folded(name));
        const auto* dword = found == before.end() ? nullptr : std::get_if<uint32_t>(&found->second);
        const auto* text = found == before.end() ? nullptr : std::get_if<std::string>(&found->second);
        if (key->QueryDword(name) != (dword ? std::optional(*dword) : std::nullopt) ||
            key->QueryString(name) != (text ? std::optional(*text) : std::nullopt)) {
            Fail("the key reads otherwise than the text", name);
        }
    }
    for (const auto& [name, value] : writes) {
        if (const auto* dword = std::get_if<uint32_t>(&value)) {
            key->SetDword(name, *dword);
        } else {
            key->SetString(name, std::get<std::string>(value));
        }
    }
    if (!key->Close()) Fail("the save failed", original);

    const std::string written = ReadFile(file);
    const auto reread = regfile::Decode(written);
    // A file changes its encoding only to what the registry editor writes, and only from ASCII
    // without a byte-order mark or from a REGEDIT4 file.
    const bool asciiFile = decoded.encoding == regfile::Encoding::Utf8 &&
                           std::all_of(decoded.text.begin(), decoded.text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool mayBecomeUnicode = asciiFile || decoded.encoding == regfile::Encoding::Windows1252;
    if (reread.encoding != decoded.encoding &&
        !(mayBecomeUnicode && reread.encoding == regfile::Encoding::Utf16Le)) {
        Fail("the file changed its encoding", written);
    }
    auto expected = before;
    for (const auto& [name, value] : writes) expected.insert_or_assign(regfile::Folded(name), value);
    if (regfile::ValuesOf(reread.text, kKey) != expected) {
        Fail("the values read back differ", "before:\n" + original + "\nafter:\n" + written);
    }
    if (regfile::ValuesOf(reread.text, kOtherKey) != otherBefore) Fail("another key changed", written);
    for (const auto& [name, value] : writes) {
        if (regfile::LinesNaming(reread.text, kKey, name) != 1) Fail("not one line for a written value", written);
    }
    return 0;
}
