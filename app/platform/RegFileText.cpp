#include "platform/RegFileText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "text/utf16.h"

namespace pictavo::regfile {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Where the registry editor breaks a line of hex bytes (with the backslash, at most 80 characters).
constexpr size_t kHexLineWidth = 77;

char FoldedChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsFolded(std::string_view text, std::string_view folded) {
    return text.size() == folded.size() &&
           std::equal(text.begin(), text.end(), folded.begin(),
                      [](char a, char b) { return FoldedChar(a) == b; });
}

bool ContainsFolded(std::string_view text, std::string_view folded) {
    for (size_t at = 0; at + folded.size() <= text.size(); ++at) {
        if (EqualsFolded(text.substr(at, folded.size()), folded)) return true;
    }
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// ---- UTF-8 and UTF-16 ----

using camlink::text::AppendUtf8;

// The code point at text[at], advancing at past it; U+FFFD (advancing one byte) where the bytes
// are no UTF-8 (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
char32_t NextCodePoint(std::string_view text, size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    size_t length;
    char32_t c;
    char32_t least;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return kReplacement;
    }
    if (at + length > text.size()) return kReplacement;
    for (size_t i = 0; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return kReplacement;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return kReplacement;
    at += length;
    return c;
}

void AppendUtf16Le(std::string& out, char32_t c) {
    auto unit = [&out](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    if (c < 0x10000) {
        unit(c);
    } else {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

std::string Utf16LeOf(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t at = 0; at < text.size();) AppendUtf16Le(out, NextCodePoint(text, at));
    return out;
}

// UTF-16LE bytes as UTF-8, up to the first zero unit when stopAtZero; an odd last byte and
// unpaired surrogates read as U+FFFD.
std::string Utf8OfUtf16Le(std::string_view bytes, bool stopAtZero) {
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    auto unitAt = [&bytes](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    size_t units = bytes.size() / 2;
    if (stopAtZero) {
        for (size_t i = 0; i < units; ++i) {
            if (unitAt(i) == 0) {
                units = i;
                break;
            }
        }
    }
    camlink::text::AppendUtf8FromUtf16(out, units, unitAt, camlink::text::Unpaired::Replace);
    // An odd last byte is part of no unit: only when the text runs to the end of the bytes.
    if (bytes.size() % 2 != 0 && units == bytes.size() / 2) AppendUtf8(out, kReplacement);
    return out;
}

// ---- Windows-1252, the ANSI code page of a REGEDIT4 file ----

// Code points of bytes 0x80 to 0x9F; the five the code page leaves out stand for themselves.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t FromWindows1252(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

std::optional<unsigned char> ToWindows1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return static_cast<unsigned char>(c);
    for (unsigned char i = 0; i < 32; ++i) {
        if (kWindows1252High[i] == c) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string Utf8OfWindows1252(std::string_view bytes, bool stopAtZero) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char byte : bytes) {
        if (byte == '\0' && stopAtZero) break;
        AppendUtf8(out, FromWindows1252(static_cast<unsigned char>(byte)));
    }
    return out;
}

// ---- one logical line at a time ----

enum class LineKind { Preamble, Header, Entry };

struct Line {
    size_t begin = 0;        // offset of its first byte
    size_t end = 0;          // offset after its line ending
    std::string_view content;  // without the final line ending; continuation lines included
    std::string_view ending;   // "\n", "\r\n" or "" (last line of a file without one)
    LineKind kind = LineKind::Preamble;
    bool inKey = false;        // a header of the key, or an entry in one of its sections
};

// Only binary values continue on the next line (a trailing backslash).
bool IsHexValue(std::string_view line) {
    return !line.empty() && line.front() != ';' && ContainsFolded(line, "=hex");
}

bool IsHeader(std::string_view line) {
    line = Trimmed(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Calls visit(const Line&) for each logical line of text. foldedKey selects the key's sections.
template <class Visit>
void ScanLines(std::string_view text, std::string_view foldedKey, Visit&& visit) {
    bool inSection = false;
    bool inKey = false;
    size_t at = 0;
    while (at < text.size()) {
        Line line;
        line.begin = at;
        size_t contentEnd;
        // One physical line; a binary value ending in a backslash takes the next ones too.
        bool hexValue = false;
        for (size_t physicalBegin = at;; physicalBegin = at) {
            const size_t newline = text.find('\n', physicalBegin);
            contentEnd = newline == std::string_view::npos ? text.size() : newline;
            at = newline == std::string_view::npos ? text.size() : newline + 1;
            const std::string_view physical = text.substr(physicalBegin, contentEnd - physicalBegin);
            if (physicalBegin == line.begin && IsHeader(physical)) break;
            if (at >= text.size() || !Trimmed(physical).ends_with('\\')) break;
            if (physicalBegin == line.begin) hexValue = IsHexValue(physical);
            if (!hexValue) break;
        }
        // CRLF; a carriage return that ends the file without a line feed is no line ending, or
        // lines added after it would end in a bare CR and run into it.
        if (contentEnd < text.size() && contentEnd > line.begin && text[contentEnd - 1] == '\r') {
            --contentEnd;
        }
        line.end = at;
        line.content = text.substr(line.begin, contentEnd - line.begin);
        line.ending = text.substr(contentEnd, at - contentEnd);
        if (IsHeader(line.content)) {
            const std::string_view header = Trimmed(line.content);
            inSection = true;
            inKey = EqualsFolded(header.substr(1, header.size() - 2), foldedKey);
            line.kind = LineKind::Header;
        } else {
            line.kind = inSection ? LineKind::Entry : LineKind::Preamble;
        }
        line.inKey = inKey;
        visit(static_cast<const Line&>(line));
    }
}

// ---- one value line ----

// Reads a quoted string with \\ and \" escapes from the start of text; advances text past it.
// In data, \n and \r stand for line breaks too, as the registry editor exports and imports them.
std::optional<std::string> TakeQuoted(std::string_view& text, bool data = false) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\') {
            if (++i == text.size()) return std::nullopt;
            const char escaped = text[i];
            out += data && escaped == 'n' ? '\n' : data && escaped == 'r' ? '\r' : escaped;
        } else {
            out += c;
        }
    }
    return std::nullopt;  // no closing quote
}

std::optional<uint32_t> ParseDword(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// `41,00,42,00` over continuation lines (a backslash ends each but the last).
std::optional<std::string> ParseHexBytes(std::string_view data) {
    std::string joined;
    while (true) {
        const size_t newline = data.find('\n');
        std::string_view piece = Trimmed(data.substr(0, newline));
        if (newline != std::string_view::npos) {
            if (!piece.ends_with('\\')) return std::nullopt;
            piece.remove_suffix(1);
        }
        joined += Trimmed(piece);
        if (newline == std::string_view::npos) break;
        data.remove_prefix(newline + 1);
    }
    std::string bytes;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view token = Trimmed(rest.substr(0, comma));
        uint8_t byte = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), byte, 16);
        if (token.empty() || token.size() > 2 || error != std::errc() ||
            end != token.data() + token.size()) {
            return std::nullopt;
        }
        bytes += static_cast<char>(byte);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
        if (rest.empty()) return std::nullopt;  // a trailing comma
    }
    return bytes;
}

// The value part after '=', read as the registry reads it: text from a quoted string, hex(1)
// (REG_SZ) or hex(2) (REG_EXPAND_SZ), a number from dword:, or from four bytes of hex(4) (REG_DWORD)
// or hex: (REG_BINARY), little-endian. The bytes of text are UTF-16LE, or ANSI in a REGEDIT4 file.
// Empty for other types (other binary data, hex(7), "-") and malformed data alike, both of which
// are kept as written and never read.
std::optional<RegistryValue> ParseData(std::string_view data, bool ansiFile) {
    data = Trimmed(data);
    if (!data.empty() && data.front() == '"') {
        auto text = TakeQuoted(data, true);
        if (!text || !Trimmed(data).empty()) return std::nullopt;
        return RegistryValue{std::move(*text)};
    }
    constexpr std::string_view kDword = "dword:";
    if (EqualsFolded(data.substr(0, kDword.size()), kDword)) {
        const auto value = ParseDword(data.substr(kDword.size()));
        return value ? std::optional<RegistryValue>(*value) : std::nullopt;
    }
    auto hexData = [&data](std::string_view prefix) -> std::optional<std::string> {
        if (!EqualsFolded(data.substr(0, prefix.size()), prefix)) return std::nullopt;
        return ParseHexBytes(data.substr(prefix.size()));
    };
    for (const std::string_view textType : {"hex(1):", "hex(2):"}) {
        if (!EqualsFolded(data.substr(0, textType.size()), textType)) continue;
        const auto bytes = hexData(textType);
        if (!bytes) return std::nullopt;
        if (ansiFile) return RegistryValue{Utf8OfWindows1252(*bytes, true)};
        if (bytes->size() % 2 != 0) return std::nullopt;
        return RegistryValue{Utf8OfUtf16Le(*bytes, true)};
    }
    for (const std::string_view numberType : {"hex(4):", "hex:"}) {
        if (!EqualsFolded(data.substr(0, numberType.size()), numberType)) continue;
        const auto bytes = hexData(numberType);
        if (!bytes || bytes->size() != 4) return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>((*bytes)[i]);
        return RegistryValue{value};
    }
    return std::nullopt;
}

struct ParsedEntry {
    std::optional<std::string> name;     // decoded value name; "@" stands for the default value
    std::optional<RegistryValue> value;  // empty for value types this program does not use
};

ParsedEntry ParseEntry(std::string_view line, bool ansiFile) {
    ParsedEntry entry;
    line = Trimmed(line);
    std::optional<std::string> name;
    if (!line.empty() && line.front() == '@') {
        name = "@";
        line.remove_prefix(1);
    } else {
        name = TakeQuoted(line);
    }
    line = Trimmed(line);
    if (name && !line.empty() && line.front() == '=') {
        entry.value = ParseData(line.substr(1), ansiFile);
        entry.name = std::move(name);  // a malformed value still names its line, to be replaced
    }
    return entry;
}

// The folded name of a value line into name (reusing its storage); false for other lines.
bool FoldedNameOf(std::string_view line, std::string& name) {
    line = Trimmed(line);
    name.clear();
    if (!line.empty() && line.front() == '@') {
        name = "@";
        line.remove_prefix(1);
    } else {
        if (line.empty() || line.front() != '"') return false;
        size_t i = 1;
        for (; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && ++i == line.size()) return false;
            name += FoldedChar(line[i]);
        }
        if (i >= line.size()) return false;
        line.remove_prefix(i + 1);
    }
    line = Trimmed(line);
    return !line.empty() && line.front() == '=';
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// Bytes as the registry editor writes them after `"name"=hex(n):` (line, on one line so far): two
// digits each, separated by commas; once a line reaches the width after a comma, a backslash
// ends it and the next begins with two spaces.
void AppendHexBytes(std::string& line, std::string_view bytes, std::string_view lineEnding) {
    size_t column = line.size();
    for (size_t i = 0; i < bytes.size(); ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
        line += digits;
        if (i + 1 == bytes.size()) break;
        line += ',';
        column += 3;
        if (column >= kHexLineWidth) {
            line += '\\';
            line += lineEnding;
            line += "  ";
            column = 2;
        }
    }
}

std::string_view LineEndingOf(std::string_view text) {
    const size_t newline = text.find('\n');
    return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

bool IsAnsiFile(std::string_view text) {
    const size_t lineEnd = std::min(text.find('\n'), text.size());
    return Trimmed(text.substr(0, lineEnd)) == kAnsiVersionLine;
}

DecodedText Decode(std::string bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        return {Utf8OfUtf16Le(std::string_view(bytes).substr(2), false), Encoding::Utf16Le};
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.erase(0, 3);
        return {std::move(bytes), Encoding::Utf8WithBom};
    }
    if (IsAnsiFile(bytes)) return {Utf8OfWindows1252(bytes, false), Encoding::Windows1252};
    return {std::move(bytes), Encoding::Utf8};
}

std::string Encode(std::string_view text, Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf16Le: return "\xFF\xFE" + Utf16LeOf(text);
        case Encoding::Utf8WithBom: return "\xEF\xBB\xBF" + std::string(text);
        case Encoding::Windows1252: {
            std::string out;
            out.reserve(text.size());
            for (size_t at = 0; at < text.size();) out += static_cast<char>(ToWindows1252(NextCodePoint(text, at)).value_or('?'));
            return out;
        }
        case Encoding::Utf8: break;
    }
    return std::string(text);
}

std::string Folded(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), FoldedChar);
    return out;
}

std::map<std::string, RegistryValue> ValuesOf(std::string_view text, std::string_view keyPath) {
    std::map<std::string, RegistryValue> values;
    const bool ansiFile = IsAnsiFile(text);
    ScanLines(text, Folded(keyPath), [&values, ansiFile](const Line& line) {
        if (line.kind != LineKind::Entry || !line.inKey) return;
        auto entry = ParseEntry(line.content, ansiFile);
        if (!entry.name) return;
        if (entry.value) {
            values.insert_or_assign(Folded(*entry.name), std::move(*entry.value));
        } else {
            values.erase(Folded(*entry.name));
        }
    });
    return values;
}

size_t LinesNaming(std::string_view text, std::string_view keyPath, std::string_view name) {
    const std::string wanted = Folded(name);
    std::string found;
    size_t count = 0;
    ScanLines(text, Folded(keyPath), [&](const Line& line) {
        if (line.kind == LineKind::Entry && line.inKey && FoldedNameOf(line.content, found) &&
            found == wanted) {
            ++count;
        }
    });
    return count;
}

std::string FormatValueLine(std::string_view name, const RegistryValue& value,
                            std::string_view lineEnding) {
    std::string line = name == "@" ? std::string("@") : Quoted(name);
    line += '=';
    if (const auto* dword = std::get_if<uint32_t>(&value)) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", *dword);
        line += "dword:";
        line += digits;
        return line;
    }
    const std::string& text = std::get<std::string>(value);
    if (!HasControlCharacter(text)) return line + Quoted(text);
    line += "hex(1):";
    AppendHexBytes(line, Utf16LeOf(text) + std::string(2, '\0'), lineEnding);
    return line;
}

std::string WithValues(std::string_view text, std::string_view keyPath,
                       const std::vector<std::pair<std::string, RegistryValue>>& values) {
    // One write per name, the later winning.
    struct Write {
        std::string_view name;
        const RegistryValue* value;
        size_t lastLine = std::string_view::npos;  // offset of the last line naming it
    };
    std::vector<Write> writes;
    std::unordered_map<std::string, size_t> writeOf;  // by folded name
    for (const auto& [name, value] : values) {
        const auto [found, added] = writeOf.try_emplace(Folded(name), writes.size());
        if (added) {
            writes.push_back({name, &value});
        } else {
            writes[found->second] = {name, &value};
        }
    }
    const std::string key = Folded(keyPath);
    std::string_view ending = LineEndingOf(text);
    std::string name;
    auto writeNamedBy = [&](const Line& line) -> Write* {
        if (line.kind != LineKind::Entry || !line.inKey || !FoldedNameOf(line.content, name)) {
            return nullptr;
        }
        const auto found = writeOf.find(name);
        return found == writeOf.end() ? nullptr : &writes[found->second];
    };

    // First pass: the last line naming each value, and where new values go (after the last
    // line of the key's last section that is not blank).
    size_t insertAt = std::string_view::npos;
    bool preamble = false;
    ScanLines(text, key, [&](const Line& line) {
        if (line.kind == LineKind::Preamble) preamble = true;
        if (line.inKey && (line.kind == LineKind::Header || !Trimmed(line.content).empty())) {
            insertAt = line.end;
            if (!line.ending.empty()) ending = line.ending;  // new lines end as their neighbour
        }
        if (Write* write = writeNamedBy(line)) write->lastLine = line.begin;
    });

    const bool ansiFile = IsAnsiFile(text);
    std::string out;
    out.reserve(text.size() + values.size() * 48);
    if (insertAt == std::string_view::npos && !preamble) {
        out.append(kVersionLine).append(ending).append(ending);
    }
    auto appendNewValues = [&] {
        if (!out.empty() && out.back() != '\n') out += ending;
        // After a binary value cut off by the end of the file in mid-continuation, a blank line
        // keeps the new lines from being read as more of it.
        if (Trimmed(std::string_view(out).substr(out.rfind('\n', out.size() - 2) + 1)).ends_with('\\')) {
            out += ending;
        }
        for (const Write& write : writes) {
            if (write.lastLine == std::string_view::npos) {
                out += FormatValueLine(write.name, *write.value, ending);
                out += ending;
            }
        }
    };
    size_t copied = 0;
    ScanLines(text, key, [&](const Line& line) {
        if (const Write* write = writeNamedBy(line)) {
            out.append(text.substr(copied, line.begin - copied));
            if (write->lastLine == line.begin) {
                if (ParseEntry(line.content, ansiFile).value == *write->value) {
                    out.append(text.substr(line.begin, line.end - line.begin));  // as written
                } else {
                    out += FormatValueLine(write->name, *write->value, ending);
                    out += line.ending;
                }
            }
            copied = line.end;
        }
        if (line.end == insertAt) {
            out.append(text.substr(copied, line.end - copied));
            copied = line.end;
            appendNewValues();
        }
    });
    out.append(text.substr(copied));
    if (insertAt == std::string_view::npos) {
        if (!out.empty() && out.back() != '\n') out += ending;
        const bool separated = out.empty() || out.ends_with("\n\n") || out.ends_with("\n\r\n");
        if (!separated) out += ending;
        out += "[";
        out.append(keyPath);
        out += "]";
        out += ending;
        appendNewValues();
    }
    return out;
}

namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Where the data of a value line begins (after '='); empty for other lines.
std::optional<size_t> DataOffset(std::string_view line) {
    std::string_view rest = line;
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '@') {
        rest.remove_prefix(1);
    } else if (!TakeQuoted(rest)) {
        return std::nullopt;
    }
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    return line.size() - rest.size() + 1;
}

// The length of "hex(n):" when the data is text in hex bytes (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ), else 0.
size_t HexTextType(std::string_view data) {
    data = Trimmed(data);
    for (const std::string_view type : {"hex(1):", "hex(2):", "hex(7):"}) {
        if (EqualsFolded(data.substr(0, type.size()), type)) return type.size();
    }
    return 0;
}

// Calls visit(line, dataOffset, typeLength) for every value line with text in hex bytes.
template <class Visit>
void ForEachHexTextLine(std::string_view text, Visit&& visit) {
    ScanLines(text, "", [&](const Line& line) {
        if (line.kind != LineKind::Entry) return;
        const auto offset = DataOffset(line.content);
        if (!offset) return;
        const std::string_view data = line.content.substr(*offset);
        const size_t skip = data.find_first_not_of(" \t");
        if (skip == std::string_view::npos) return;
        if (const size_t type = HexTextType(data.substr(skip))) visit(line, *offset + skip, type);
    });
}

bool HoldsHexText(std::string_view text) {
    bool found = false;
    ForEachHexTextLine(text, [&found](const Line&, size_t, size_t) { found = true; });
    return found;
}

// True when every text value can be written into a REGEDIT4 file: characters Windows-1252 has,
// and no control character (which would need text in hex bytes).
bool FitsAnsiFile(const std::vector<std::pair<std::string, RegistryValue>>& values) {
    return std::all_of(values.begin(), values.end(), [](const auto& entry) {
        const auto* text = std::get_if<std::string>(&entry.second);
        if (text == nullptr) return true;
        if (HasControlCharacter(*text)) return false;
        for (size_t at = 0; at < text->size();) {
            if (!ToWindows1252(NextCodePoint(*text, at))) return false;
        }
        return true;
    });
}

// A REGEDIT4 text as a version 5.00 one: the first line, and text in hex bytes, ANSI in the old
// format, as UTF-16LE.
std::string AsUnicodeFile(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    const size_t firstLineEnd = std::min(text.find('\n'), text.size());
    size_t copied = firstLineEnd;
    if (text.substr(0, firstLineEnd).ends_with('\r')) copied = firstLineEnd - 1;
    out += kVersionLine;
    ForEachHexTextLine(text, [&](const Line& line, size_t dataOffset, size_t typeLength) {
        const std::string_view content = line.content;
        const auto bytes = ParseHexBytes(content.substr(dataOffset + typeLength));
        if (!bytes) return;  // malformed: kept as written
        std::string units;
        for (const char byte : *bytes) AppendUtf16Le(units, FromWindows1252(static_cast<unsigned char>(byte)));
        out.append(text.substr(copied, line.begin - copied));
        std::string rewritten(content.substr(0, dataOffset + typeLength));
        AppendHexBytes(rewritten, units, line.ending.empty() ? "\r\n" : line.ending);
        out += rewritten;
        out += line.ending;
        copied = line.end;
    });
    out.append(text.substr(copied));
    return out;
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

std::string Rewritten(std::string bytes, std::string_view keyPath,
                      const std::vector<std::pair<std::string, RegistryValue>>& values) {
    DecodedText decoded = Decode(std::move(bytes));
    bool unicode = false;
    if (decoded.encoding == Encoding::Windows1252 && !FitsAnsiFile(values)) {
        decoded.text = AsUnicodeFile(decoded.text);
        unicode = true;
    }
    const bool asciiFile = decoded.encoding == Encoding::Utf8 && IsAscii(decoded.text);
    const std::string text = WithValues(decoded.text, keyPath, values);
    // The registry editor reads a file without a byte-order mark as ANSI, hex text included.
    if (asciiFile && (!IsAscii(text) || HoldsHexText(text))) unicode = true;
    if (unicode) return Encode(WithCrLf(text), Encoding::Utf16Le);
    return Encode(text, decoded.encoding);
}

}  // namespace pictavo::regfile
