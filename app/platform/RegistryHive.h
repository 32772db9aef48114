// The current user's registry, kept in a .reg text file an administrator can edit:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Pictavo]
//   "JPG File Name"="C:\\Tresno USB.JPG"
//   "RedFlashCorrection"=dword:fffffff4
//
// Only DWORD and string values are understood, read as the registry reads them: a string also in
// its hex(1) form (UTF-16LE, which is how one holding a control character such as a line break is
// written) and as hex(2) text, a DWORD also as four little-endian bytes (hex(4): or hex:). Every
// other line (other keys, other value types, comments) is kept as it is. A malformed line is
// skipped. Key and value names compare without regard to ASCII case. When a value has several
// lines (or the key several sections) the last counts, and a write leaves one line for the value
// (the line as it was when it already holds the value written). The file may be UTF-8, UTF-16LE
// with a byte-order mark (as the registry editor exports) or a REGEDIT4 file (Windows-1252), and
// is written back in the encoding it was read in, unless the registry editor would misread it
// then: a file of ASCII only (a new file is one) that comes to need other characters or text in
// hex bytes, or a REGEDIT4 file that needs what its code page lacks, is written as the editor
// writes, UTF-16LE with a byte-order mark and CR LF line ends.
//
// A key is opened, read and written, then closed, as with the registry calls. Reads see the file
// as it was when the key was opened plus the key's own writes; the writes reach the file when the
// key is closed (or destroyed), merged into the file's current content under a lock and replaced
// atomically (platform/AtomicFile.h: temporary file "<file>.XXXXXX.tmp", mode 0600 from its
// creation, fsync, rename, fsync of the folder). Temporaries that a killed writer left are removed
// under the lock when a key is opened or closed. A hive that cannot be
// read or written never throws: queries fail and writes report false.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pictavo {

// One stored value: a DWORD, or a string (UTF-8, without its terminating zero).
using RegistryValue = std::variant<uint32_t, std::string>;

class RegistryKey;

class RegistryHive {
public:
    // $PICTAVO_REGISTRY, else $XDG_CONFIG_HOME/pictavo/registry.reg, else
    // ~/.config/pictavo/registry.reg.
    static std::filesystem::path DefaultPath();

    explicit RegistryHive(std::filesystem::path file);

    const std::filesystem::path& File() const { return file_; }

    // Opens HKEY_CURRENT_USER\<subkey> (e.g. "Software\\Pictavo"), creating it when it is closed
    // with writes. Empty when the file exists but cannot be read (the caller then uses its
    // defaults and writes nothing); a missing file is an empty hive.
    std::unique_ptr<RegistryKey> CreateKey(std::string_view subkey);

private:
    std::filesystem::path file_;
};

class RegistryKey {
public:
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey();  // closes: writes what is pending, errors ignored

    // Empty when the value is missing or of another type.
    std::optional<uint32_t> QueryDword(std::string_view name) const;
    std::optional<std::string> QueryString(std::string_view name) const;

    void SetDword(std::string_view name, uint32_t value);
    void SetString(std::string_view name, std::string_view value);

    // Writes the pending values to the file; false when it could not. Later writes to the key
    // are written by the next Close.
    bool Close();

private:
    friend class RegistryHive;
    RegistryKey(std::filesystem::path file, std::string keyPath,
                std::map<std::string, RegistryValue> values);

    const RegistryValue* Find(std::string_view name) const;
    void Set(std::string_view name, RegistryValue value);

    std::filesystem::path file_;
    std::string keyPath_;  // "HKEY_CURRENT_USER\\Software\\Pictavo"
    // Values by lower-case name; writes not yet in the file, in order, with the names as given.
    std::map<std::string, RegistryValue> values_;
    std::vector<std::pair<std::string, RegistryValue>> pending_;
};

}  // namespace pictavo
