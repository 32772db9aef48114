// The text of a .reg file, parsed so that it can be rewritten with some values changed and every
// other line kept as it was. Used by RegistryHive.
#pragma once

#include "platform/RegistryHive.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo::regfile {

inline constexpr char kVersionLine[] = "Windows Registry Editor Version 5.00";

// One logical line of a key: a value (name known, value understood or not) or anything else.
struct Entry {
    std::string raw;                    // as in the file, continuation lines joined with '\n'
    std::optional<std::string> name;    // decoded value name; "@" stands for the default value
    std::optional<RegistryValue> value; // empty for value types this program does not use
};

struct Section {
    std::string header;  // the "[...]" line as written
    std::string keyPath; // text between the brackets
    std::vector<Entry> entries;
};

struct Document {
    std::vector<std::string> preamble;  // lines before the first key (version line, comments)
    std::vector<Section> sections;
};

Document Parse(std::string_view text);
std::string Format(const Document& document);

// ASCII lower case, for comparing key and value names.
std::string Folded(std::string_view text);

// The values of every section named keyPath, by folded name (a later line wins).
std::map<std::string, RegistryValue> ValuesOf(const Document& document, std::string_view keyPath);

// Sets name to value under keyPath, replacing an entry of that name (or a malformed line that
// names it) or adding one at the end of the key; adds the key when missing.
void SetValue(Document& document, std::string_view keyPath, std::string_view name,
              const RegistryValue& value);

// `"name"=dword:0000000a` or `"name"="text"` with \\ and \" escapes.
std::string FormatValueLine(std::string_view name, const RegistryValue& value);

}  // namespace pictavo::regfile
