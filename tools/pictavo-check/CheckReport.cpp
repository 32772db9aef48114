/*
 * Checks photographs against the framing rules and reports on each as text or JSON. Run parses the
 * options and loads one face detector. It then takes each file through decoding, grey conversion,
 * face search and judgement. Text goes out file by file, while JSON objects are collected and
 * printed as one array at the end. The exit code carries the worst outcome over the files, and
 * output goes only to the two streams the caller passes in.
 */
#include "CheckReport.h"

#include "framing/FaceDetector.h"
#include "framing/FramingRules.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo::check {

namespace {

using framing::FramingLimits;
using framing::FramingVerdict;

// The default limits named in this text are typed in, not read from FramingLimits, so a changed
// default needs an edit here too.
constexpr const char* kUsage =
    "usage: pictavo-check [--help | --version]\n"
    "       pictavo-check [--json] [--centre-tolerance N] [--eye-line MIN,MAX]\n"
    "                     [--eye-distance MIN,MAX] [--max-roll N] FILE...\n"
    "Checks the framing of JPG, BMP and PNG photographs with the station's rules: the face, the eye\n"
    "centres, each rule's measured value and verdict; --json prints a JSON array. Limits default to\n"
    "the station's defaults (centre 5, eye line 50,70, eye distance 20,30, tilt 8).\n"
    "Options may stand before or after the files.\n"
    "Exit codes: 0 every file passes, 1 a file fails a rule, 2 a file cannot be read, face\n"
    "detection is unavailable, or usage.\n";

// limits starts with the defaults of FramingLimits, and options overwrite single fields. files
// holds pointers into argv, which must outlive this object.
struct Options {
    bool help = false;
    bool version = false;
    bool json = false;
    FramingLimits limits;
    std::vector<const char*> files;
};

// Accepts 0 to 1000 and leaves value untouched on failure. A number too large for long comes back
// as LONG_MAX or LONG_MIN, so the range test refuses it without a look at errno.
bool ParseInt(const char* text, int* value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // end == text catches input without digits, such as the empty half of ",70".
    if (end == text || *end != '\0' || parsed < 0 || parsed > 1000) return false;
    *value = static_cast<int>(parsed);
    return true;
}

// Splits at the first comma: 50,70 gives 50 and 70, while 50,70,80 fails because the second half
// is then 70,80. Equal ends are allowed. low may already be written when the pair fails, so the
// caller must drop the options.
bool ParsePair(const char* text, int* low, int* high) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return false;
    const std::string first(text, comma);
    return ParseInt(first.c_str(), low) && ParseInt(comma + 1, high) && *low <= *high;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A value option standing last skips its own branch and falls to the one for unknown
        // options, so it is refused instead of reading past argv.
        const bool hasValue = i + 1 < argc;
        FramingLimits& l = options->limits;
        if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--json") {
            options->json = true;
        } else if (arg == "--centre-tolerance" && hasValue) {
            if (!ParseInt(argv[++i], &l.centreTolerance)) return false;
        } else if (arg == "--eye-line" && hasValue) {
            if (!ParsePair(argv[++i], &l.eyeLineMin, &l.eyeLineMax)) return false;
        } else if (arg == "--eye-distance" && hasValue) {
            if (!ParsePair(argv[++i], &l.eyeDistanceMin, &l.eyeDistanceMax)) return false;
        } else if (arg == "--max-roll" && hasValue) {
            if (!ParseInt(argv[++i], &l.maxRoll)) return false;
        } else if (arg == "--") {
            // After a bare -- the remaining words are files, which allows names that begin with
            // two dashes.
            for (++i; i < argc; ++i) options->files.push_back(argv[i]);
        } else if (arg.starts_with("--")) {
            return false;
        } else {
            options->files.push_back(argv[i]);
        }
    }
    // Files are required unless help or version was asked for.
    return options->help || options->version || !options->files.empty();
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') {
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // taken for control characters.
            out += '\\';
            out += ch;
        } else if (static_cast<unsigned char>(ch) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// These keys are part of the JSON output, so renaming one breaks programs that read it.
const char* RuleKey(framing::Rule rule) {
    switch (rule) {
        case framing::Rule::InFrame: return "face_inside";
        case framing::Rule::EyeDistance: return "eye_distance";
        case framing::Rule::Centre: return "centre_offset";
        case framing::Rule::EyeLine: return "eye_line";
        case framing::Rule::Roll: return "tilt";
    }
    return "";
}

void PrintText(std::FILE* out, const char* file, const framing::FaceFinding& f, const FramingVerdict& v) {
    // Without a face there are no eyes or rules worth printing, so the report stops at the
    // verdict.
    if (f.faceCount == 0) {
        std::fprintf(out, "%s: no face found\n  verdict: FAIL (No face)\n", file);
        return;
    }
    std::fprintf(out, "%s: %d face%s found, eyes at (%.1f, %.1f) and (%.1f, %.1f)%s\n", file, f.faceCount,
                 f.faceCount == 1 ? "" : "s", f.leftEyeX, f.leftEyeY, f.rightEyeX, f.rightEyeY,
                 f.eyesFound ? "" : " (placed from the face box)");
    for (const auto& rule : v.rules)
        std::fprintf(out, "  %-40s %s\n", framing::RuleText(rule).c_str(), rule.pass ? "pass" : "FAIL");
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // fprintf to read it.
    std::fprintf(out, "  verdict: %s\n", v.AllPass() ? "OK" : ("FAIL (" + framing::HintText(v) + ")").c_str());
}

// Builds one object. The eye, face and rules members appear only when a face was found; pass and
// hint are always there, so a reader should test faces first.
std::string JsonReport(const char* file, const framing::FaceFinding& f, const FramingVerdict& v) {
    char number[512];
    std::string json = "{\"file\":" + JsonString(file);
    std::snprintf(number, sizeof number, ",\"width\":%d,\"height\":%d,\"faces\":%d", f.frameWidth, f.frameHeight,
                  f.faceCount);
    json += number;
    if (f.faceCount > 0) {
        std::snprintf(number, sizeof number,
                      ",\"eyes_found\":%s,\"left_eye\":[%.1f,%.1f],\"right_eye\":[%.1f,%.1f]"
                      ",\"face\":[%.1f,%.1f,%.1f,%.1f],\"rules\":{",
                      f.eyesFound ? "true" : "false", f.leftEyeX, f.leftEyeY, f.rightEyeX, f.rightEyeY, f.faceLeft,
                      f.faceTop, f.faceWidth, f.faceHeight);
        json += number;
        // Empty for the first rule and a comma afterwards, which avoids a trailing comma that JSON
        // forbids.
        const char* separator = "";
        for (const auto& rule : v.rules) {
            std::snprintf(number, sizeof number, "%s\"%s\":{\"value\":%.2f,\"min\":%g,\"max\":%g,\"pass\":%s}",
                          separator, RuleKey(rule.rule), rule.measured, rule.low, rule.high,
                          rule.pass ? "true" : "false");
            json += number;
            separator = ",";
        }
        json += "}";
    }
    json += ",\"pass\":" + std::string(v.AllPass() ? "true" : "false");
    json += ",\"hint\":" + JsonString(framing::HintText(v)) + "}";
    return json;
}

}  // namespace

int Run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fputs(kUsage, err);
        return kUnreadable;
    }
    if (options.help) {
        std::fputs(kUsage, out);
        return kAllPass;
    }
    if (options.version) {
        std::fprintf(out, "pictavo-check %s\n", PICTAVO_VERSION);
        return kAllPass;
    }
    std::string error;
    // Loaded once for the whole run, before the first file is opened. On failure nothing is
    // written to out, not even an empty array.
    const auto detector = framing::FaceDetector::Load(&error);
    if (!detector) {
        std::fprintf(err, "pictavo-check: face detection unavailable: %s\n", error.c_str());
        return kUnreadable;
    }
    int result = kAllPass;
    std::vector<std::string> json;
    for (const char* file : options.files) {
        QImageReader reader(QString::fromLocal8Bit(file));
        QImage picture = reader.read();
        if (picture.isNull()) {
            std::fprintf(err, "%s: cannot read: %s\n", file, reader.errorString().toLocal8Bit().constData());
            // An unreadable file does not stop the run. It gets no entry in the JSON array, only
            // its line on err.
            result = kUnreadable;
            continue;
        }
        // The detector's view has one byte per pixel. Qt pads rows to four bytes, so a picture
        // 1001 wide has rows of 1004, which is why bytesPerLine goes along. The view points into
        // picture, which must stay alive and unchanged during Find.
        picture = picture.convertToFormat(QImage::Format_Grayscale8);
        const framing::GreyView grey{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
        const framing::FaceFinding finding =
            detector->Find(grey, framing::FrameRect{0, 0, picture.width(), picture.height()});
        const FramingVerdict verdict = framing::JudgeFraming(finding, options.limits);
        // Raises the result only from kAllPass, so a failed rule never hides an unreadable file:
        // one of each gives 2 in either order.
        if (!verdict.AllPass() && result == kAllPass) result = kRuleFailed;
        if (options.json)
            json.push_back(JsonReport(file, finding, verdict));
        else
            PrintText(out, file, finding, verdict);
    }
    if (options.json) {
        std::fputs("[", out);
        // The comma goes before each object but the first. With no readable file the output is
        // just [].
        for (size_t i = 0; i < json.size(); ++i) std::fprintf(out, "%s\n%s", i == 0 ? "" : ",", json[i].c_str());
        std::fputs("]\n", out);
    }
    return result;
}

}  // namespace pictavo::check
