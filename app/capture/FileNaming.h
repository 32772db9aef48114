// How a delivered photograph's file is named. Stored names are drive paths ("C:\Tresno USB.JPG"),
// resolved on this machine through the drive map when the file is written.
#pragma once

#include <string>

namespace pictavo {

// Everything from the last "." to the end removed; a text without "." stays whole. The last "."
// of the whole text counts, also when it lies in a folder name.
std::string CutAtLastDot(const std::string& text);

// The fixed BMP file: the fixed JPG name cut at its last "." with ".BMP" appended.
std::string FixedBmpFileName(const std::string& jpgFileName);

// A typed name is a name only: one holding "\", "/", ":" or a control character, or that is "."
// or "..", would reach outside the folder and is refused.
bool TypedNameHoldsFolder(const std::string& name);

// The text without the blanks (spaces and tabs) at its start and end.
std::string TrimBlanks(const std::string& text);

// The file for a typed name: the folder (which ends in a backslash) and the name joined with
// nothing in between, then the extension (".JPG" or ".BMP").
std::string TypedFileName(const std::string& folder, const std::string& name, const char* extension);

// The prompt's message when a typed name holds a folder part.
inline constexpr char kNameHoldsFolderMessage[] = "A file name cannot contain a folder.";

}  // namespace pictavo
