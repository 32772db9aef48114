// The text of a .reg file: the values of one key read from it, and the text rewritten with some
// values set and every other line kept byte for byte. Used by RegistryHive.
//
// Both work in one pass over the text, so a file of millions of lines costs time and memory in
// proportion to its size.
#pragma once

#include "platform/RegistryHive.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pictavo::regfile {

inline constexpr char kVersionLine[] = "Windows Registry Editor Version 5.00";
// The first line of the older format, whose text is ANSI (Windows-1252 here).
inline constexpr char kAnsiVersionLine[] = "REGEDIT4";

// How a file's bytes encode its text. The registry editor exports UTF-16LE with a byte-order
// mark; administrators' editors write UTF-8, with or without one; a REGEDIT4 file is ANSI.
enum class Encoding { Utf8, Utf8WithBom, Utf16Le, Windows1252 };

struct DecodedText {
    std::string text;  // UTF-8
    Encoding encoding = Encoding::Utf8;
};

// Text of the file's bytes. UTF-16LE needs its byte-order mark; a unit sequence that is no
// character (an unpaired surrogate, an odd last byte) reads as U+FFFD. Without a byte-order mark a
// file whose first line is REGEDIT4 is Windows-1252, any other UTF-8.
DecodedText Decode(std::string bytes);
// The bytes of a text in an encoding (invalid UTF-8 is written as U+FFFD in UTF-16LE, a character
// Windows-1252 does not have as '?').
std::string Encode(std::string_view text, Encoding encoding);

// The bytes of the file after setting the values (as WithValues does), in the encoding the
// registry editor reads it in: a file keeps its encoding, except that one of ASCII only (or a new
// one) that now needs other characters or holds text as hex bytes, and a REGEDIT4 file that now
// needs what Windows-1252 lacks or text as hex bytes, become what the editor writes: UTF-16LE with
// a byte-order mark, lines ending in CR LF, under the version 5.00 line (text in hex bytes of a
// REGEDIT4 file, ANSI there, becomes UTF-16LE with it).
std::string Rewritten(std::string bytes, std::string_view keyPath,
                      const std::vector<std::pair<std::string, RegistryValue>>& values);

// ASCII lower case, for comparing key and value names.
std::string Folded(std::string_view text);

// The values of every section named keyPath, by folded name. The last line naming a value
// counts, as it does when the file is imported; a line that names it with data this program
// does not read (another type, malformed) makes it missing.
std::map<std::string, RegistryValue> ValuesOf(std::string_view text, std::string_view keyPath);

// How many lines of the key's sections name the value (understood or not).
size_t LinesNaming(std::string_view text, std::string_view keyPath, std::string_view name);

// The text with each value set under keyPath, the later of two writes of a name winning. The last
// line naming a value (also a malformed one) is replaced, unless it already holds that value as
// the registry reads it (then it stays as written, e.g. hex(2) text), and the earlier lines naming
// it in the key are removed, so the file holds one line per written value; a value without a line is added
// at the end of the key's last section; the key is added at the end when missing. New lines end
// as the line before them does (else as the text's first line).
std::string WithValues(std::string_view text, std::string_view keyPath,
                       const std::vector<std::pair<std::string, RegistryValue>>& values);

// `"name"=dword:0000000a`, `"name"="text"` with \\ and \" escapes, or, for text holding a control
// character (a line break would end the line), `"name"=hex(1):...`: the text as UTF-16LE with its
// terminating zero, in lines of at most 80 characters joined by a trailing backslash, broken where
// the registry editor breaks them.
std::string FormatValueLine(std::string_view name, const RegistryValue& value,
                            std::string_view lineEnding = "\n");

}  // namespace pictavo::regfile
