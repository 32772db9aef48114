// The UTF-16 converter shared by the library (device strings, BMP paths), the settings file and
// camctl: both ways an unpaired surrogate can be taken.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/utf16.h"

using camlink::text::Utf8FromUtf16;
using camlink::text::Utf8FromUtf16Replacing;

TEST(TextUtf16, EveryLengthAndUnpairedSurrogates) {
    const struct {
        std::u16string in;
        std::optional<std::string> strict;
        std::string replacing;
    } cases[] = {
        {u"", "", ""},
        {u"Az", "Az", "Az"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},          // 2 and 3 bytes
        {u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},               // a pair: 4 bytes
        {std::u16string(u"a") + u'\xD83D', std::nullopt, "a\xEF\xBF\xBD"},           // high at the end
        {std::u16string(u"") + u'\xD83D' + u"b", std::nullopt, "\xEF\xBF\xBD" "b"},  // high, no low
        {std::u16string(u"") + u'\xDE00' + u'\xD83D', std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // low first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromUtf16(c.in), c.strict);
        EXPECT_EQ(Utf8FromUtf16Replacing(c.in), c.replacing);
    }
}
