// The emulated camera's configuration: the CAMLINK_SIM knobs (comma-separated key=value), parsed
// strictly so that a typing mistake is reported instead of silently running with a default.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace camlink::sim {

// The camera states whose change the program confirms by polling a status query.
enum class StatusKind : uint8_t { Focus, WhiteBalance, Exposure, Iris, Gain, Shutter, Aperture, Chroma };
inline constexpr size_t kStatusKindCount = 8;

struct PatternKnob {
    enum class Kind : uint8_t { Portrait, Bars, Solid, Image };
    Kind kind = Kind::Portrait;
    uint8_t y = 0, u = 128, v = 128;  // solid
    std::string path;                 // image
};

struct SimKnobs {
    // Identity.
    uint16_t model = 1135;
    uint16_t vendorId = 0x1209;
    uint16_t productId = 0x0001;
    std::u16string manufacturer = u"Pictavo";
    std::u16string product = u"Pictavo Emulated Camera";
    std::u16string serial = u"EMU0001";

    // Registers.
    uint16_t maxWidth = 1920;
    uint16_t maxHeight = 1920;
    uint16_t reg14 = 1200;

    // Command mailbox.
    std::optional<uint32_t> readyQuery = 1;  // nullopt: never ready
    bool focusStuck = false;
    std::array<bool, kStatusKindCount> stuck{};
    std::array<uint32_t, kStatusKindCount> slowQuery{};  // 0: the first query already answers

    // Frames.
    uint32_t fps = 30;
    PatternKnob pattern;
    bool noFrames = false;
    std::optional<uint32_t> shortRead;
    uint32_t failReads = 0;
    std::optional<uint32_t> unplugAfter;

    // Faults of requests, discovery and open.
    bool stallAll = false;
    std::set<uint16_t> stallRegisters;
    bool absent = false;
    int guid = 1;  // 1 or 2: which interface class the camera exposes
    int devices = 1;
    bool busy = false;
    bool noBulkIn = false;
    bool noStrings = false;
};

// Parses the knob text; on a malformed or unknown knob returns nullopt and says why in *error.
std::optional<SimKnobs> ParseSimKnobs(std::string_view text, std::string* error);

std::string_view StatusKindName(StatusKind kind);

}  // namespace camlink::sim
