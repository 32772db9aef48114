// A small in-memory camera for tests of the library's internals: it records every control
// transfer and driver request, answers register reads from a register file, and delivers numbered
// frames (frame n is the 32-bit number n over and over) until its reads are aborted.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usb/device_path_platform.h"

namespace camlink_test {

// Stands in for the operating system's side of the library. FakePlatform opens a FakeDeviceFile,
// which in turn hands out a FakeWinUsb, and all of them share one FakeCamera, so a test can set it
// up beforehand and inspect it after the library has closed everything. Frame reads and aborts
// from both the file and the WinUSB route end in the same ReadFrame and Abort. The mutex guards
// registers, transfer records and frame delivery; the descriptor fields and open counters are used
// without it.
struct FakeCamera {
    // What the device offers.
    std::vector<camlink::usb::PipeInformation> pipes = {
        {camlink::usb::PipeType::Bulk, 0x81, 512, 0},
        {camlink::usb::PipeType::Interrupt, 0x83, 8, 0},
        {camlink::usb::PipeType::Bulk, 0x02, 512, 0},
        {camlink::usb::PipeType::Bulk, 0x84, 512, 0},
    };
    uint8_t deviceDescriptor[18] = {18, 1, 0, 2, 0xFF, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 0, 3, 1};
    std::u16string manufacturer = u"Maker";
    std::u16string serial = u"S-1";
    uint16_t languageId = 0x0409;
    std::map<uint16_t, uint16_t> registers = {{33, 1920}, {34, 1920}, {14, 1200}};
    std::vector<uint8_t> identityRecord = std::vector<uint8_t>(1542);
    bool framesFlow = true;
    // A WinUSB step that fails ("initialize", "device-descriptor", "languages", "interface-settings",
    // "pipe" for the second pipe query, "alternate-setting"), as often as failuresLeft allows.
    std::string failingStep;
    int failuresLeft = 0;
    // Only a call naming the failing step uses up a failure. With failingStep "pipe" and
    // failuresLeft 1, the first query of the second pipe fails and a retry succeeds.
    bool Fails(const char* step) {
        if (failingStep != step || failuresLeft == 0) return false;
        --failuresLeft;
        return true;
    }

    // What the library sent.
    std::mutex mutex;
    std::vector<camlink::usb::SetupPacket> setups;
    std::vector<std::vector<uint8_t>> controlData;  // data stage of each OUT transfer
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ioctls;
    std::vector<uint16_t> stringLanguages;
    std::vector<uint8_t> readPipes;
    bool overlapped = false;
    int flushedPipe = -1;
    int alternateSetting = -1;
    int openFiles = 0;       // device files not closed yet
    int maxOpenFiles = 0;    // the most that were open at once
    int openInterfaces = 0;  // WinUSB interfaces not freed yet

    // Frame delivery.
    std::condition_variable wake;
    uint64_t abortGeneration = 0;
    uint32_t framesDelivered = 0;
    int readsInProgress = 0;

    // Blocks until frames flow or an abort arrives, and an abort wins when both hold. The
    // generation is noted under the lock at the start, so an abort from before this read does not
    // end it. Only Abort signals the condition here, so a test that sets framesFlow during a wait
    // must notify wake itself.
    bool ReadFrame(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
        std::unique_lock lock(mutex);
        const uint64_t generation = abortGeneration;
        ++readsInProgress;
        wake.wait(lock, [&] { return framesFlow || abortGeneration != generation; });
        --readsInProgress;
        if (abortGeneration != generation) return false;
        const uint32_t number = ++framesDelivered;
        // Whole 32-bit words only: with a length of 10, bytes 8 and 9 are left as they were.
        for (uint32_t i = 0; i + 4 <= length; i += 4) std::memcpy(buffer + i, &number, 4);
        *transferred = length;
        return true;
    }
    // Ends every read now waiting. Counting up instead of setting a flag means nothing has to be
    // reset before the next read.
    void Abort() {
        std::lock_guard lock(mutex);
        ++abortGeneration;
        wake.notify_all();
    }

    // Request type 0x40 sends to the device: without a data stage the setup value is stored in the
    // register named by index, with one the data is only recorded. Another request of length 2 is
    // answered from the register, low byte first, so 1200 gives 0xB0, 0x04. Other reads succeed
    // with the buffer untouched.
    bool Control(const camlink::usb::SetupPacket& setup, uint8_t* buffer, uint32_t length) {
        std::lock_guard lock(mutex);
        setups.push_back(setup);
        if (setup.requestType == 0x40) {
            controlData.emplace_back(buffer, buffer + length);
            if (setup.length == 0) registers[setup.index] = setup.value;
        } else if (length == 2) {
            // A register never set before is created here and reads as 0.
            const uint16_t value = registers[setup.index];
            buffer[0] = static_cast<uint8_t>(value & 0xFF);
            buffer[1] = static_cast<uint8_t>(value >> 8);
        }
        return true;
    }

    bool Descriptor(uint8_t type, uint8_t index, uint16_t language, uint8_t* buffer, uint32_t length,
                    uint32_t* transferred) {
        std::vector<uint8_t> bytes;
        if (type == 1) {
            if (Fails("device-descriptor")) return false;
            bytes.assign(std::begin(deviceDescriptor), std::end(deviceDescriptor));
        } else if (type == 3 && index == 0) {
            if (Fails("languages")) return false;
            bytes = {4, 3, static_cast<uint8_t>(languageId & 0xFF), static_cast<uint8_t>(languageId >> 8)};
        } else if (type == 3) {
            stringLanguages.push_back(language);
            const std::u16string& text = index == 1 ? manufacturer : serial;
            // The descriptor's length is a single byte that counts its two header bytes, so
            // "Maker" gives 2 + 2 x 5 = 12 and a text can have at most 126 units.
            bytes = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
            for (char16_t unit : text) {
                bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
                bytes.push_back(static_cast<uint8_t>(unit >> 8));
            }
        }
        // An unknown descriptor type leaves bytes empty and fails here, as does a buffer too small
        // for the whole descriptor; nothing is copied in part.
        if (bytes.empty() || bytes.size() > length) return false;
        std::memcpy(buffer, bytes.data(), bytes.size());
        *transferred = static_cast<uint32_t>(bytes.size());
        return true;
    }
};

class FakeWinUsb final : public camlink::usb::WinUsbInterface {
public:
    explicit FakeWinUsb(std::shared_ptr<FakeCamera> camera) : camera_(std::move(camera)) { ++camera_->openInterfaces; }
    ~FakeWinUsb() override { --camera_->openInterfaces; }
    bool GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer, uint32_t bufferLength,
                       uint32_t* transferred) override {
        return camera_->Descriptor(type, index, languageId, buffer, bufferLength, transferred);
    }
    bool QueryInterfaceSettings(uint8_t, camlink::usb::InterfaceDescriptor* descriptor) override {
        descriptor->numEndpoints = static_cast<uint8_t>(camera_->pipes.size());
        return !camera_->Fails("interface-settings");
    }
    bool QueryPipe(uint8_t, uint8_t index, camlink::usb::PipeInformation* info) override {
        // The range check comes first, so a query past the last pipe does not use up a planned
        // failure.
        if (index >= camera_->pipes.size() || (index == 1 && camera_->Fails("pipe"))) return false;
        *info = camera_->pipes[index];
        return true;
    }
    bool FlushPipe(uint8_t pipeId) override {
        camera_->flushedPipe = pipeId;
        return true;
    }
    // The pipe id is ignored: reads waiting on any pipe or file of this camera end.
    bool AbortPipe(uint8_t) override {
        camera_->Abort();
        return true;
    }
    bool SetCurrentAlternateSetting(uint8_t setting) override {
        camera_->alternateSetting = setting;
        return !camera_->Fails("alternate-setting");
    }
    bool ControlTransfer(const camlink::usb::SetupPacket& setup, uint8_t* buffer, uint32_t length,
                         uint32_t* transferred) override {
        *transferred = length;
        return camera_->Control(setup, buffer, length);
    }
    bool ReadPipe(uint8_t pipeId, uint8_t* buffer, uint32_t length, uint32_t* transferred) override {
        {
            // The lock must be released before ReadFrame, which takes the same non-recursive mutex
            // itself.
            std::lock_guard lock(camera_->mutex);
            camera_->readPipes.push_back(pipeId);
        }
        return camera_->ReadFrame(buffer, length, transferred);
    }

private:
    std::shared_ptr<FakeCamera> camera_;
};

class FakeDeviceFile final : public camlink::usb::DeviceFile {
public:
    explicit FakeDeviceFile(std::shared_ptr<FakeCamera> camera) : camera_(std::move(camera)) {
        // Counts this file before taking the maximum, so a second file opened before the first is
        // closed leaves maxOpenFiles at 2.
        camera_->maxOpenFiles = std::max(camera_->maxOpenFiles, ++camera_->openFiles);
    }
    ~FakeDeviceFile() override { --camera_->openFiles; }
    std::unique_ptr<camlink::usb::WinUsbInterface> WinUsbInitialize() override {
        if (camera_->Fails("initialize")) return nullptr;
        return std::make_unique<FakeWinUsb>(camera_);
    }
    // Records every request with a copy of its input. Register writes sent this way are only
    // recorded and do not change the register file. Apart from the identity record, an output of
    // exactly two bytes is answered as a register read.
    bool DeviceIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                         uint32_t* returned) override {
        std::lock_guard lock(camera_->mutex);
        const auto* bytes = static_cast<const uint8_t*>(in);
        camera_->ioctls.emplace_back(code, std::vector<uint8_t>(bytes, bytes + inLength));
        if (code == 0x22E004) {
            if (outLength < camera_->identityRecord.size()) return false;
            std::memcpy(out, camera_->identityRecord.data(), camera_->identityRecord.size());
        } else if (out && outLength == 2) {
            // The register number sits in input bytes 6 and 7, low byte first, so such a request
            // needs at least 8 input bytes.
            const uint16_t reg = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
            const uint16_t value = camera_->registers[reg];
            std::memcpy(out, &value, 2);
        }
        *returned = outLength;
        return true;
    }
    bool ReadFile(void* buffer, uint32_t length, uint32_t* transferred) override {
        return camera_->ReadFrame(static_cast<uint8_t*>(buffer), length, transferred);
    }
    void CancelIo() override { camera_->Abort(); }

private:
    std::shared_ptr<FakeCamera> camera_;
};

// Offers the camera under the given interface class GUIDs.
class FakePlatform final : public camlink::usb::DevicePathPlatform {
public:
    FakePlatform(std::shared_ptr<FakeCamera> camera, camlink::usb::Guid guid)
        : FakePlatform(std::move(camera), std::vector{guid}) {}
    FakePlatform(std::shared_ptr<FakeCamera> camera, std::vector<camlink::usb::Guid> guids)
        : camera_(std::move(camera)), guids_(std::move(guids)) {}
    // An unlisted class yields an empty list, not an empty optional: the listing worked and found
    // no device.
    std::optional<std::vector<std::u16string>> ListDeviceInterfaces(const camlink::usb::Guid& guid) override {
        if (std::find(guids_.begin(), guids_.end(), guid) == guids_.end()) return std::vector<std::u16string>{};
        return std::vector<std::u16string>{u"\\\\?\\fake#camera"};
    }
    std::unique_ptr<camlink::usb::DeviceFile> OpenDevice(const std::u16string&, bool overlapped) override {
        camera_->overlapped = overlapped;
        return std::make_unique<FakeDeviceFile>(camera_);
    }

private:
    std::shared_ptr<FakeCamera> camera_;
    std::vector<camlink::usb::Guid> guids_;
};

}  // namespace camlink_test
