// UTF-16 to UTF-8, the one converter of the library, the settings file and camctl. Header only, so
// that the program and the tools use it without reaching into the library's objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace camlink::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// What an unpaired surrogate becomes: the whole conversion fails, or it reads as U+FFFD.
enum class Unpaired { Refuse, Replace };

// Appends `count` UTF-16 units, unitAt(i) giving unit i, to out as UTF-8. False when an unpaired
// surrogate was refused (out then holds what came before it).
template <class UnitAt>
bool AppendUtf8FromUtf16(std::string& out, size_t count, UnitAt unitAt, Unpaired unpaired) {
    for (size_t i = 0; i < count; ++i) {
        const char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
            const char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) {
            if (unpaired == Unpaired::Refuse) return false;
            AppendUtf8(out, kReplacementCharacter);
            continue;
        }
        AppendUtf8(out, unit);
    }
    return true;
}

// Strict: an unpaired surrogate gives nothing instead of a replacement character.
inline std::optional<std::string> Utf8FromUtf16(std::u16string_view text) {
    std::string out;
    if (!AppendUtf8FromUtf16(out, text.size(), [text](size_t i) { return char32_t{text[i]}; }, Unpaired::Refuse))
        return std::nullopt;
    return out;
}

// Lenient: an unpaired surrogate reads as U+FFFD.
inline std::string Utf8FromUtf16Replacing(std::u16string_view text) {
    std::string out;
    AppendUtf8FromUtf16(out, text.size(), [text](size_t i) { return char32_t{text[i]}; }, Unpaired::Replace);
    return out;
}

}  // namespace camlink::text
