/*
 * Turns a comma-separated list of knobs, such as "fps=30,stall=reg:0x14,absent", into a SimKnobs.
 * ParseSimKnobs cuts the text into items, splits each into a key and an optional value, and looks
 * the key up in the Handlers table. The handler found there checks the value, stores it and
 * returns false if it is malformed. Parsing stops at the first bad item with *error set, so a
 * caller never receives a partly filled result.
 */
#include "sim/sim_knobs.h"

#include <charconv>
#include <functional>
#include <map>

namespace camlink::sim {
namespace {

// ParseKind and StatusKindName convert between position and StatusKind by a cast, so the names
// must stay in the order of the enumeration.
constexpr std::array<std::string_view, kStatusKindCount> kKindNames = {
    "focus", "white-balance", "exposure", "iris", "gain", "shutter", "aperture", "chroma"};

// A USB string descriptor holds at most 126 UTF-16 units.
constexpr size_t kMaxStringUnits = 126;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal, or hexadecimal with 0x.
std::optional<uint64_t> ParseNumber(std::string_view s, uint64_t max) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // The whole string must be a number: "12a" stops before the end and is refused, as is "-1",
    // since from_chars takes no sign for an unsigned type. A bare "0x" is too short for the prefix
    // test and fails as decimal at the x.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value > max) return std::nullopt;
    return value;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        auto lead = static_cast<uint8_t>(s[i]);
        // The high bits of the lead byte give the number of continuation bytes: 0xC3 >> 5 is 6, so
        // one follows. The value 4 marks a byte that cannot start a character, such as a stray
        // continuation byte.
        size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 4;
        if (extra == 4 || (extra > 0 && extra >= s.size() - i)) return std::nullopt;
        uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            auto c = static_cast<uint8_t>(s[i + k]);
            if ((c >> 6) != 2) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr uint32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
        // Refuses encodings longer than needed (C0 80 decodes to 0, below the two-byte minimum of
        // 0x80), values beyond Unicode and lone surrogates.
        if (cp < kMinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        // Beyond 16 bits a character becomes a surrogate pair: U+1F600 leaves 0xF600, which gives
        // D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

std::optional<StatusKind> ParseKind(std::string_view s) {
    for (size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == s) return static_cast<StatusKind>(i);
    return std::nullopt;
}

std::optional<PatternKnob> ParsePattern(std::string_view s) {
    PatternKnob p;
    if (s == "portrait") return p;
    if (s == "bars") {
        p.kind = PatternKnob::Kind::Bars;
        return p;
    }
    // The path may contain colons but not a comma, because ParseSimKnobs has already split the
    // text at commas.
    if (s.starts_with("image:") && s.size() > 6) {
        p.kind = PatternKnob::Kind::Image;
        p.path = std::string(s.substr(6));
        return p;
    }
    if (s.starts_with("solid:")) {
        p.kind = PatternKnob::Kind::Solid;
        std::string_view rest = s.substr(6);
        std::array<uint8_t*, 3> fields = {&p.y, &p.u, &p.v};
        for (size_t i = 0; i < fields.size(); ++i) {
            size_t colon = rest.find(':');
            bool last = i + 1 == fields.size();
            // The first two fields must be followed by a colon and the third must not, so both
            // "solid:1:2" and "solid:1:2:3:4" are refused.
            if ((colon == std::string_view::npos) != last) return std::nullopt;
            auto n = ParseNumber(rest.substr(0, colon), 255);
            if (!n) return std::nullopt;
            *fields[i] = static_cast<uint8_t>(*n);
            rest = last ? std::string_view() : rest.substr(colon + 1);
        }
        return p;
    }
    return std::nullopt;
}

// A flag knob is given bare, or as =1 / =0.
std::optional<bool> ParseFlag(std::optional<std::string_view> value) {
    if (!value || *value == "1") return true;
    if (*value == "0") return false;
    return std::nullopt;
}

using Handler = std::function<bool(SimKnobs&, std::optional<std::string_view>)>;

template <typename T>
Handler Number(T SimKnobs::*field, uint64_t min, uint64_t max) {
    // A knob given without a value is malformed here. The cast to T loses nothing only while max
    // fits the field's type, so choose max accordingly when adding an entry.
    return [=](SimKnobs& k, std::optional<std::string_view> v) {
        auto n = v ? ParseNumber(*v, max) : std::nullopt;
        if (!n || *n < min) return false;
        k.*field = static_cast<T>(*n);
        return true;
    };
}

Handler OptionalNumber(std::optional<uint32_t> SimKnobs::*field, uint64_t min) {
    return [=](SimKnobs& k, std::optional<std::string_view> v) {
        auto n = v ? ParseNumber(*v, UINT32_MAX) : std::nullopt;
        if (!n || *n < min) return false;
        k.*field = static_cast<uint32_t>(*n);
        return true;
    };
}

Handler Flag(bool SimKnobs::*field) {
    return [=](SimKnobs& k, std::optional<std::string_view> v) {
        auto f = ParseFlag(v);
        if (f) k.*field = *f;
        return f.has_value();
    };
}

Handler Text(std::u16string SimKnobs::*field) {
    return [=](SimKnobs& k, std::optional<std::string_view> v) {
        auto text = v ? Utf8ToUtf16(*v) : std::nullopt;
        // The limit counts UTF-16 units, so a character stored as a surrogate pair uses two of
        // them.
        if (!text || text->size() > kMaxStringUnits) return false;
        k.*field = std::move(*text);
        return true;
    };
}

// Built on the first call and shared afterwards. The keys are views of string literals, so they
// stay valid for as long as the table does.
const std::map<std::string_view, Handler>& Handlers() {
    static const std::map<std::string_view, Handler> handlers = {
        {"model", Number(&SimKnobs::model, 0, 0xFFFF)},
        {"vid", Number(&SimKnobs::vendorId, 0, 0xFFFF)},
        {"pid", Number(&SimKnobs::productId, 0, 0xFFFF)},
        {"manufacturer", Text(&SimKnobs::manufacturer)},
        {"product", Text(&SimKnobs::product)},
        {"serial", Text(&SimKnobs::serial)},
        {"max-width", Number(&SimKnobs::maxWidth, 0, 0xFFFF)},
        {"max-height", Number(&SimKnobs::maxHeight, 0, 0xFFFF)},
        {"reg14", Number(&SimKnobs::reg14, 0, 0xFFFF)},
        {"fps", Number(&SimKnobs::fps, 0, 1000)},
        {"pattern",
         [](SimKnobs& k, std::optional<std::string_view> v) {
             auto p = v ? ParsePattern(*v) : std::nullopt;
             if (p) k.pattern = std::move(*p);
             return p.has_value();
         }},
        {"ready",
         [](SimKnobs& k, std::optional<std::string_view> v) {
             // An absent value compares unequal to "never" and then fails the number test, so a
             // bare "ready" is malformed.
             if (v == "never") {
                 k.readyQuery.reset();
                 return true;
             }
             auto n = v ? ParseNumber(*v, UINT32_MAX) : std::nullopt;
             if (!n || *n < 1) return false;
             k.readyQuery = static_cast<uint32_t>(*n);
             return true;
         }},
        {"focus",
         [](SimKnobs& k, std::optional<std::string_view> v) {
             // A value other than "stuck" stores false but also returns false, which discards the
             // whole result.
             k.focusStuck = v == "stuck";
             return k.focusStuck;
         }},
        {"stuck",
         [](SimKnobs& k, std::optional<std::string_view> v) {
             auto kind = v ? ParseKind(*v) : std::nullopt;
             if (kind) k.stuck[static_cast<size_t>(*kind)] = true;
             return kind.has_value();
         }},
        {"slow",
         [](SimKnobs& k, std::optional<std::string_view> v) {
             // Expects kind:count. For example, "slow=iris:3" stores 3 in the iris entry; a
             // missing value is treated like a missing colon.
             size_t colon = v ? v->find(':') : std::string_view::npos;
             if (colon == std::string_view::npos) return false;
             auto kind = ParseKind(v->substr(0, colon));
             auto n = ParseNumber(v->substr(colon + 1), UINT32_MAX);
             if (!kind || !n || *n < 1) return false;
             k.slowQuery[static_cast<size_t>(*kind)] = static_cast<uint32_t>(*n);
             return true;
         }},
        {"frames",
         [](SimKnobs& k, std::optional<std::string_view> v) {
             k.noFrames = v == "none";
             return k.noFrames;
         }},
        {"short-read", OptionalNumber(&SimKnobs::shortRead, 0)},
        {"fail-reads", Number(&SimKnobs::failReads, 0, UINT32_MAX)},
        {"unplug-after", OptionalNumber(&SimKnobs::unplugAfter, 1)},
        {"stall",
         [](SimKnobs& k, std::optional<std::string_view> v) {
             if (v == "all") {
                 k.stallAll = true;
                 return true;
             }
             // Registers collect in a set, so "stall=reg:0x10,stall=reg:17" stalls registers 16
             // and 17, and naming one twice does no harm.
             auto reg = v && v->starts_with("reg:") ? ParseNumber(v->substr(4), 0xFFFF) : std::nullopt;
             if (reg) k.stallRegisters.insert(static_cast<uint16_t>(*reg));
             return reg.has_value();
         }},
        {"absent", Flag(&SimKnobs::absent)},
        {"guid", Number(&SimKnobs::guid, 1, 2)},
        {"devices", Number(&SimKnobs::devices, 0, 8)},
        {"busy", Flag(&SimKnobs::busy)},
        {"no-bulk-in", Flag(&SimKnobs::noBulkIn)},
        {"no-strings", Flag(&SimKnobs::noStrings)},
    };
    return handlers;
}

// Knobs that describe one fault or status each may be given several times; others only once.
bool Repeatable(std::string_view key) { return key == "stuck" || key == "slow" || key == "stall"; }

}  // namespace

std::string_view StatusKindName(StatusKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

std::optional<SimKnobs> ParseSimKnobs(std::string_view text, std::string* error) {
    SimKnobs knobs;
    std::set<std::string, std::less<>> seen;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // Empty items are skipped, so doubled or trailing commas are accepted.
        if (item.empty()) continue;
        // The split is at the first equals sign, so a value may itself contain one.
        size_t equals = item.find('=');
        std::string_view key = Trim(item.substr(0, equals));
        // Stays empty for a bare key, which differs from an empty value: "absent" sets the flag,
        // while "absent=" is malformed.
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) value = Trim(item.substr(equals + 1));
        auto handler = Handlers().find(key);
        if (handler == Handlers().end()) {
            *error = "unknown knob '" + std::string(key) + "'";
            return std::nullopt;
        }
        // Checked before the handler runs, so a second "fps" is refused even if it repeats the
        // same value.
        if (!Repeatable(key) && !seen.emplace(key).second) {
            *error = "knob '" + std::string(key) + "' given twice";
            return std::nullopt;
        }
        if (!handler->second(knobs, value)) {
            *error = "malformed knob '" + std::string(item) + "'";
            return std::nullopt;
        }
    }
    return knobs;
}

}  // namespace camlink::sim
