#include "platform/RegFileText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace pictavo::regfile {
namespace {

std::string_view Trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Reads a quoted string with \\ and \" escapes from the start of text; advances text past it.
std::optional<std::string> TakeQuoted(std::string_view& text) {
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
            out += text[i];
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

// The value part after '=': a string or a dword; empty for other types (hex:, hex(n):, "-") and
// for malformed data alike, both of which are kept as written and never read.
std::optional<RegistryValue> ParseData(std::string_view data) {
    data = Trimmed(data);
    if (!data.empty() && data.front() == '"') {
        auto text = TakeQuoted(data);
        if (!text || !Trimmed(data).empty()) return std::nullopt;
        return RegistryValue{std::move(*text)};
    }
    constexpr std::string_view kDword = "dword:";
    if (Folded(data.substr(0, kDword.size())) != kDword) return std::nullopt;
    const auto value = ParseDword(data.substr(kDword.size()));
    return value ? std::optional<RegistryValue>(*value) : std::nullopt;
}

Entry ParseEntry(std::string raw) {
    Entry entry;
    std::string_view line = Trimmed(raw);
    std::optional<std::string> name;
    if (!line.empty() && line.front() == '@') {
        name = "@";
        line.remove_prefix(1);
    } else {
        name = TakeQuoted(line);
    }
    line = Trimmed(line);
    if (name && !line.empty() && line.front() == '=') {
        entry.value = ParseData(line.substr(1));
        entry.name = std::move(name);  // a malformed value still names its line, to be replaced
    }
    entry.raw = std::move(raw);
    return entry;
}

// Only binary values continue on the next line (a trailing backslash).
bool IsHexValue(std::string_view line) {
    return !line.empty() && line.front() != ';' && Folded(line).find("=hex") != std::string::npos;
}

bool IsHeader(std::string_view line) {
    line = Trimmed(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

}  // namespace

std::string Folded(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

Document Parse(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Document document;
    std::optional<std::string> pending;  // a logical line; binary values continue on the next
    auto flush = [&] {
        if (!pending) return;
        if (document.sections.empty()) {
            document.preamble.push_back(std::move(*pending));
        } else {
            document.sections.back().entries.push_back(ParseEntry(std::move(*pending)));
        }
        pending.reset();
    };
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (pending) {
            *pending += '\n';
            *pending += line;
        } else if (IsHeader(line)) {
            const std::string_view header = Trimmed(line);
            document.sections.push_back(
                {std::string(line), std::string(header.substr(1, header.size() - 2)), {}});
            continue;
        } else {
            pending = std::string(line);
        }
        if (Trimmed(line).ends_with('\\') && IsHexValue(*pending)) continue;
        flush();
    }
    flush();
    return document;
}

std::string Format(const Document& document) {
    std::string out;
    for (const auto& line : document.preamble) out += line + '\n';
    for (const auto& section : document.sections) {
        out += section.header + '\n';
        for (const auto& entry : section.entries) out += entry.raw + '\n';
    }
    return out;
}

std::map<std::string, RegistryValue> ValuesOf(const Document& document, std::string_view keyPath) {
    std::map<std::string, RegistryValue> values;
    const std::string key = Folded(keyPath);
    for (const auto& section : document.sections) {
        if (Folded(section.keyPath) != key) continue;
        for (const auto& entry : section.entries) {
            if (!entry.name) continue;
            if (entry.value) {
                values.insert_or_assign(Folded(*entry.name), *entry.value);
            } else {
                values.erase(Folded(*entry.name));
            }
        }
    }
    return values;
}

std::string FormatValueLine(std::string_view name, const RegistryValue& value) {
    auto quoted = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out + '"';
    };
    std::string line = name == "@" ? std::string("@") : quoted(name);
    line += '=';
    if (const auto* dword = std::get_if<uint32_t>(&value)) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", *dword);
        line += "dword:";
        line += digits;
    } else {
        line += quoted(std::get<std::string>(value));
    }
    return line;
}

void SetValue(Document& document, std::string_view keyPath, std::string_view name,
              const RegistryValue& value) {
    const std::string key = Folded(keyPath);
    const std::string folded = Folded(name);
    Entry replacement{FormatValueLine(name, value), std::string(name), value};
    Section* last = nullptr;
    for (auto& section : document.sections) {
        if (Folded(section.keyPath) != key) continue;
        last = &section;
        for (auto& entry : section.entries) {
            if (entry.name && Folded(*entry.name) == folded) {
                entry = replacement;
                return;
            }
        }
    }
    if (last == nullptr) {
        if (document.preamble.empty()) document.preamble = {kVersionLine, ""};
        if (!document.sections.empty()) {
            auto& entries = document.sections.back().entries;
            if (entries.empty() || !Trimmed(entries.back().raw).empty()) entries.push_back({});
        }
        const std::string path(keyPath);
        document.sections.push_back({"[" + path + "]", path, {}});
        last = &document.sections.back();
    }
    // Before the blank lines that separate this key from the next.
    auto& entries = last->entries;
    auto at = entries.end();
    while (at != entries.begin() && !std::prev(at)->name && Trimmed(std::prev(at)->raw).empty()) {
        --at;
    }
    entries.insert(at, std::move(replacement));
}

}  // namespace pictavo::regfile
