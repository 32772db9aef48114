/*
 * Carries out camctl's commands, each as one short session with the camera library. Info, Get,
 * Set, Command and Grab build a Camera, which opens the session and closes it again on every
 * return path, and they give back the program's exit code. Requests go through ReadControl and
 * Write, which work with library codes; ExitFor and ReportFailure turn these into exit codes and
 * messages on standard error, while results go to standard output. Grab also sets up a stream,
 * takes one bottom-up BGR frame and stores it as JPG through libjpeg or as BMP through the
 * library.
 */
#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

#include "camctl.h"
#include "camlink.h"
#include "camlink_protocol.h"
#include "text/utf16.h"
#include "usb/camera_in_use.h"

namespace camctl {
namespace {

// Runs CamOpen with the library's standard error caught, then passes what it said on: the
// library says there why it found no usable camera (the only way it tells a camera held by
// another program from no camera).
int OpenCatchingReason(std::string& reason) {
    // Flushed before the switch, so that text already pending goes to the real standard error and
    // not into the caught reason.
    std::fflush(stderr);
    std::FILE* caught = std::tmpfile();
    const int saved = caught != nullptr ? ::dup(STDERR_FILENO) : -1;
    // If the capture cannot be set up, the camera is opened all the same and reason stays empty; a
    // camera in use is then reported as not found.
    if (saved < 0 || ::dup2(::fileno(caught), STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        if (caught != nullptr) std::fclose(caught);
        return CamOpen();
    }
    const int result = CamOpen();
    // Flushed again before the descriptor is restored, so that the library's buffered words still
    // land in the temporary file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The duplicated descriptor shares its file position with caught, which now stands at the end
    // of the text; without the rewind nothing would be read.
    std::rewind(caught);
    char chunk[512];
    size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof chunk, caught)) > 0) reason.append(chunk, read);
    std::fclose(caught);
    std::fputs(reason.c_str(), stderr);
    return result;
}

// The library's session for the life of one camctl command.
class Camera {
public:
    // A failed open does not throw; it is kept in failure_, so every command has to ask IsOpen
    // before its first request.
    Camera() {
        std::string reason;
        if (OpenCatchingReason(reason) == CAM_OK) return;
        // The two failures differ only in this text, so the library must keep printing the shared
        // constant for a camera in use, or the exit code becomes 3 instead of 5.
        if (reason.find(camlink::usb::kCameraInUseMessage) != std::string::npos) {
            std::fprintf(stderr, "camctl: the camera is in use by another program (is the station running?)\n");
            failure_ = kExitInUse;
        } else {
            std::fprintf(stderr, "camctl: no camera found (is it connected? CAMLINK_DEVICE=sim selects the emulated one)\n");
            failure_ = kExitNoCamera;
        }
    }
    ~Camera() { CamClose(); }
    // A copy would close the same session a second time, so copying is ruled out.
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    bool IsOpen() const { return failure_ == kExitOk; }
    // The exit code when the camera could not be opened.
    int Failure() const { return failure_; }

private:
    int failure_ = kExitOk;
};

// Only for failed results: CAM_OK would come out as kExitFailed, so callers check for it first.
int ExitFor(int result) { return result == CAM_ERR_UNSUPPORTED ? kExitUnknownId : kExitFailed; }

int ReportFailure(const std::string& what, int result) {
    std::fprintf(stderr, "camctl: %s failed: %s\n", what.c_str(), DescribeResult(result).c_str());
    return ExitFor(result);
}

// These two lists decide how ReadControl decodes an answer. A string control in neither list would
// be printed as a number made from its first two bytes.
bool IsText8(unsigned id) {
    return id == CAM_CTL_MANUFACTURER || id == CAM_CTL_PRODUCT || id == CAM_CTL_SERIAL || id == CAM_CTL_PIXEL_KERNEL;
}
bool IsText16(unsigned id) {
    return id == CAM_CTL_MANUFACTURER_W || id == CAM_CTL_PRODUCT_W || id == CAM_CTL_SERIAL_W;
}

// Reads control id as text (string controls) or as a number; false when the library refused.
bool ReadControl(unsigned id, std::string& text, int& result) {
    if (IsText8(id) || IsText16(id)) {
        std::vector<char16_t> buffer(1024, 0);  // 2048 bytes: any device string and its terminator
        int bytesOut = 0;
        // The library is told of 2046 of the 2048 zeroed bytes, so the last char16_t stays 0 and
        // both kinds of text end inside the buffer.
        result = CamGetControlValue(id, buffer.data(), static_cast<int>(buffer.size() * 2) - 2, &bytesOut);
        if (result != CAM_OK) return false;
        text = IsText8(id) ? std::string(reinterpret_cast<const char*>(buffer.data())) : camlink::text::Utf8FromUtf16Replacing(buffer.data());
        return true;
    }
    // The block control reads its register only with a 2-byte buffer; the raw frame length needs 4
    // bytes for its 32-bit value.
    uint8_t buffer[4] = {};
    const int outBytes = id == CAM_CTL_BLOCK ? 2 : 4;
    result = CamGetControlValue(id, buffer, outBytes, nullptr);
    if (result != CAM_OK) return false;
    // Numbers are taken as 16 bits, low byte first: 0x80 and 0x07 give 128 + 1792 = 1920. The
    // upper two bytes count only for the raw frame length.
    uint32_t value = buffer[0] | buffer[1] << 8;
    if (id == CAM_CTL_RAW_FRAME_BYTES) value |= uint32_t{buffer[2]} << 16 | uint32_t{buffer[3]} << 24;
    text = std::to_string(value);
    return true;
}

// Returns the library's code, not an exit code, and has already printed any failure, so callers
// must not report it again.
int Write(unsigned id, int value) {
    const int result = CamSetControlValue(id, value, 4);
    if (result != CAM_OK) ReportFailure("control " + std::to_string(id) + " = " + std::to_string(value), result);
    return result;
}

// Stores the low byte first: 1920 in 4 bytes becomes 80 07 00 00 in hexadecimal. bytes must not
// exceed 4, as a shift by 32 is undefined for a 32-bit value.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 40-byte information header of a bottom-up 24-bit picture.
std::vector<uint8_t> InfoHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> header(40, 0);
    PutLe(&header[0], 40, 4);
    PutLe(&header[4], width, 4);
    PutLe(&header[8], height, 4);  // positive: first row in memory is the bottom row
    PutLe(&header[12], 1, 2);       // planes
    PutLe(&header[14], 24, 2);      // bits per pixel
    // Holds without row padding only because both grab widths give rows that are multiples of 4
    // bytes (3240 and 1620); another width may need padded rows here and in the pixel data.
    PutLe(&header[20], width * height * 3, 4);
    return header;
}

// libjpeg's errors come back here instead of ending the program.
struct JpegTrap {
    // Has to stay the first member: libjpeg knows only the address of manager, and OnJpegError
    // casts it back to the whole JpegTrap.
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg expects its error_exit handler not to return, so the message is saved and control jumps
// back into CompressFrame.
[[noreturn]] void OnJpegError(j_common_ptr info) {
    auto* trap = reinterpret_cast<JpegTrap*>(info->err);
    (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->jump, 1);
}

// Compresses the bottom-up BGR frame; kept free of anything with a destructor for the long jump.
bool CompressFrame(jpeg_compress_struct& info, JpegTrap& trap, std::FILE* file, const uint8_t* pixels,
                   uint32_t width, uint32_t height) {
    // setjmp gives 0 on the direct call and 1 when OnJpegError jumps back, so a later libjpeg
    // error leaves here as false with its text in trap.message.
    if (setjmp(trap.jump) != 0) return false;
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    // This libjpeg-turbo colour space takes the frame's byte order as it is. It must be set before
    // jpeg_set_defaults, which derives its settings from it.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline. JPG rows run from the top down and the frame
    // from the bottom up, so for height 960 the first row sent is row 959 and the last is row 0.
    while (info.next_scanline < height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t{height - 1 - info.next_scanline} * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

// Writes the frame as a JPG; an error text when it could not.
std::optional<std::string> WriteJpegFile(const std::string& path, const std::vector<uint8_t>& pixels, uint32_t width,
                                         uint32_t height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return std::string(std::strerror(errno));
    JpegTrap trap;
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&trap.manager);
    // Replaces the default handler, which would end the program; it must follow jpeg_std_error,
    // which fills in all the handlers.
    trap.manager.error_exit = OnJpegError;
    jpeg_create_compress(&info);
    const bool compressed = CompressFrame(info, trap, file, pixels.data(), width, height);
    // Reached after success and after a jump alike, so libjpeg's memory is released in both cases.
    jpeg_destroy_compress(&info);
    // The close writes out what is still buffered, so a full disk may show only here; its result
    // counts as part of the write.
    const bool closed = std::fclose(file) == 0;
    if (compressed && closed) return std::nullopt;
    std::remove(path.c_str());
    return compressed ? std::string(std::strerror(errno)) : std::string(trap.message);
}

bool EndsWithNoCase(const std::string& text, std::string_view end) {
    // The length is checked first, because for a shorter text the start position would lie before
    // its beginning.
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          // tolower is undefined for negative values, which a plain char can hold
                          // for non-ASCII bytes in a path.
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

std::optional<GrabFormat> GrabFormatFor(const std::string& path) {
    if (EndsWithNoCase(path, ".bmp")) return GrabFormat::Bmp;
    if (EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".jpeg")) return GrabFormat::Jpeg;
    return std::nullopt;
}

// The numbers in these texts are written by hand and have to be kept in step with the CAM_ERR
// constants.
std::string DescribeResult(int code) {
    switch (code) {
        case CAM_ERR_FAILED: return "code 1 (the request failed or no session)";
        case CAM_ERR_UNSUPPORTED: return "code 3 (unknown control id, or not readable/writable)";
        case CAM_ERR_PARAM: return "code 4 (value not acceptable)";
        case CAM_ERR_RANGE: return "code 5 (value out of range)";
        case CAM_ERR_STATE: return "code 7 (not allowed while streaming, or no stream)";
        case CAM_ERR_BUFFER: return "code 8 (buffer too small)";
        default: return "code " + std::to_string(code);
    }
}

int Info() {
    // Asked before the session holds the camera.
    const std::string webcamSizes = WebcamSizes();
    Camera camera;
    if (!camera.IsOpen()) return camera.Failure();
    struct Field {
        const char* label;
        unsigned id;
    };
    const Field fields[] = {{"vendor id", CAM_CTL_VENDOR_ID},
                            {"product id", CAM_CTL_PRODUCT_ID},
                            {"manufacturer", CAM_CTL_MANUFACTURER},
                            {"product", CAM_CTL_PRODUCT},
                            {"serial", CAM_CTL_SERIAL},
                            {"sensor maximum width", CAM_CTL_MAX_WIDTH},
                            {"sensor maximum height", CAM_CTL_MAX_HEIGHT},
                            {"pixel kernel", CAM_CTL_PIXEL_KERNEL}};
    // A control that cannot be read does not stop the listing; the remaining fields are still
    // printed, and the last failure decides the exit code.
    int exitCode = kExitOk;
    for (const Field& field : fields) {
        std::string text;
        int result = CAM_OK;
        if (!ReadControl(field.id, text, result)) {
            exitCode = ReportFailure("reading control " + std::to_string(field.id), result);
            continue;
        }
        if (field.id == CAM_CTL_VENDOR_ID || field.id == CAM_CTL_PRODUCT_ID) {
            char hex[16];
            // ReadControl gives decimal text, so it is parsed and printed again in hexadecimal:
            // "171" becomes 0x00ab.
            std::snprintf(hex, sizeof hex, "0x%04lx", std::stoul(text));
            text = hex;
        }
        std::printf("%-22s %s\n", (std::string(field.label) + ":").c_str(), text.c_str());
    }
    if (!webcamSizes.empty()) std::printf("%-22s %s\n", "webcam sizes:", webcamSizes.c_str());
    return exitCode;
}

int Get(unsigned id) {
    Camera camera;
    if (!camera.IsOpen()) return camera.Failure();
    std::string text;
    int result = CAM_OK;
    if (!ReadControl(id, text, result)) return ReportFailure("reading control " + std::to_string(id), result);
    std::printf("%s\n", text.c_str());
    return kExitOk;
}

int Set(unsigned id, int value) {
    Camera camera;
    if (!camera.IsOpen()) return camera.Failure();
    const int result = Write(id, value);
    return result == CAM_OK ? kExitOk : ExitFor(result);
}

int Command(unsigned code, const int* parameter) {
    Camera camera;
    if (!camera.IsOpen()) return camera.Failure();
    // The parameter has to be in place before the code is written, since the code sets the command
    // off. A null pointer leaves the control untouched, whereas a parameter of 0 is written like
    // any other.
    if (parameter != nullptr && Write(CAM_CTL_PARAMETER, *parameter) != CAM_OK) return kExitFailed;
    if (Write(CAM_CTL_COMMAND, static_cast<int>(code)) != CAM_OK) return kExitFailed;
    // Give the camera a moment to act before the answer register is read, as the program does.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const unsigned answerControl =
        code == CMD_READY_QUERY || code == CMD_READ_BLUE_GAIN ? CAM_CTL_SECOND_ANSWER : CAM_CTL_PARAMETER;
    std::string answer;
    int result = CAM_OK;
    if (!ReadControl(answerControl, answer, result))
        return ReportFailure("reading the answer (control " + std::to_string(answerControl) + ")", result);
    std::printf("%s\n", answer.c_str());
    return kExitOk;
}

int Grab(const std::string& path, bool preview) {
    const uint32_t width = preview ? 540 : 1080, height = preview ? 960 : 1920;
    Camera camera;
    if (!camera.IsOpen()) return camera.Failure();
    // The program's set-up: rotation 180 (portrait with the camera's mount), 24-bit BGR, the
    // portrait size as output and window, no offsets; then one frame on demand.
    const struct {
        unsigned id;
        int value;
    } setup[] = {{CAM_CTL_CAMERA_ENABLE, 1},
                 {CAM_CTL_ROTATION, 180},
                 {CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24},
                 {CAM_CTL_OUTPUT_WIDTH, static_cast<int>(width)},
                 {CAM_CTL_OUTPUT_HEIGHT, static_cast<int>(height)},
                 {CAM_CTL_WINDOW_WIDTH, static_cast<int>(width)},
                 {CAM_CTL_WINDOW_HEIGHT, static_cast<int>(height)},
                 {CAM_CTL_OFFSET_X, 0},
                 {CAM_CTL_OFFSET_Y, 0},
                 {CAM_CTL_STREAM_MODE, CAM_STREAM_ON_DEMAND}};
    // Sent in list order with the stream mode last, because settings can be refused while
    // streaming. The first refusal ends the grab before any file is touched.
    for (const auto& [id, value] : setup) {
        const int result = Write(id, value);
        if (result != CAM_OK) return ExitFor(result);
    }
    std::vector<uint8_t> pixels(size_t{width} * height * 3);
    int bytesOut = 0;
    const int got = CamGetImage(pixels.data(), static_cast<int>(pixels.size()), &bytesOut);
    // The stream is stopped before the read's result is looked at, so this also happens after a
    // failed read; got still holds the outcome to report.
    CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED, 4);
    if (got != CAM_OK) return ReportFailure("reading a frame", got);

    if (GrabFormatFor(path) == GrabFormat::Jpeg) {
        if (const auto error = WriteJpegFile(path, pixels, width, height)) {
            std::fprintf(stderr, "camctl: writing %s failed: %s\n", path.c_str(), error->c_str());
            return kExitFailed;
        }
        std::printf("%s: %u x %u, JPG\n", path.c_str(), width, height);
        return kExitOk;
    }
    const std::vector<uint8_t> info = InfoHeader(width, height);
    const int error = CamSaveBmpA(path.c_str(), pixels.data(), static_cast<int>(pixels.size()), info.data(),
                                  static_cast<int>(info.size()));
    // CamSaveBmpA answers with a system error number and not a CAM_ERR code, so strerror and not
    // DescribeResult supplies the text.
    if (error != 0) {
        std::fprintf(stderr, "camctl: writing %s failed: %s\n", path.c_str(), std::strerror(error));
        return kExitFailed;
    }
    std::printf("%s: %u x %u, 24-bit BMP\n", path.c_str(), width, height);
    return kExitOk;
}

}  // namespace camctl
