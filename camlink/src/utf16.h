// Text conversion between the device's UTF-16 and the 8-bit text of this platform (UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace camlink {

// Strict: an unpaired surrogate gives nothing instead of a replacement character.
std::optional<std::string> Utf8FromUtf16(std::u16string_view text);

}  // namespace camlink
