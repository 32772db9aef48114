/*
 * Carries the USB layer's device access over to SetupAPI, the Win32 file calls and WinUSB.
 * ListDeviceInterfaces yields the paths of the present interfaces of a class, OpenDevice turns a
 * path into a Win32DeviceFile, and WinUsbInitialize on that file gives the object for descriptors,
 * pipes and control transfers. The wrappers own their handles and release them on destruction.
 * Transfers pass no OVERLAPPED structure, so they block the calling thread until they finish or
 * another thread cancels them. Failures come back as false, null or an empty value, and the
 * Windows error code is not carried along.
 */
#include "usb/win32/win32_platform.h"

#include <setupapi.h>
#include <winusb.h>

#include <cstring>

#include "usb/hardware_platform.h"

namespace camlink::usb {
namespace {

// Paths cross between the two character types by a pointer cast and by copying unit for unit; both
// need the types to be of equal size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

GUID ToWindows(const Guid& guid) {
    GUID g;
    g.Data1 = guid.data1;
    g.Data2 = guid.data2;
    g.Data3 = guid.data3;
    std::memcpy(g.Data4, guid.data4, sizeof g.Data4);
    return g;
}

// A device information set, destroyed in every case.
class DeviceInfoSet {
public:
    explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    ~DeviceInfoSet() {
        if (Valid()) SetupDiDestroyDeviceInfoList(set_);
    }
    // SetupAPI reports a failed set as INVALID_HANDLE_VALUE, not as null, so a null test would
    // miss it.
    bool Valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return set_; }

private:
    HDEVINFO set_;
};

// The device path of one interfaceData of the set; empty when it cannot be had.
std::u16string InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData) {
    // The path's length is not known beforehand, so the first call passes no buffer and is
    // expected to fail, leaving the size in needed; its result is therefore ignored. If it fails
    // for another reason, needed stays too small and the path comes back empty. The size is
    // rounded up to whole DWORDs: 101 bytes take (101 + 3) / 4 = 26 of them, or 104 bytes.
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
    // The detail record is a size field followed by the path; the buffer is aligned for it.
    std::vector<DWORD> storage((needed + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // This is the size of the fixed structure, not of the buffer; Windows checks it to tell the
    // structure's layout and refuses the call when it differs.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, needed, nullptr, nullptr)) return {};
    const wchar_t* path = detail->DevicePath;
    return std::u16string(reinterpret_cast<const char16_t*>(path), std::wcslen(path));
}

// Closes its handle without testing it, so it must be given an open one; OpenDevice turns a failed
// open away before a Handle is made.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { CloseHandle(handle_); }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// Owns the WinUSB handle but not the file handle beneath it, so it has to be destroyed before the
// Win32DeviceFile that made it.
class Win32WinUsb final : public WinUsbInterface {
public:
    explicit Win32WinUsb(WINUSB_INTERFACE_HANDLE handle) : handle_(handle) {}
    Win32WinUsb(const Win32WinUsb&) = delete;
    Win32WinUsb& operator=(const Win32WinUsb&) = delete;
    ~Win32WinUsb() override { WinUsb_Free(handle_); }

    // The length is received in a local, so that a failed call reports 0 bytes whatever WinUSB
    // left there; the transfers below do the same.
    bool GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buffer, uint32_t bufferLength,
                       uint32_t* transferred) override {
        ULONG length = 0;
        const bool ok = WinUsb_GetDescriptor(handle_, type, index, languageId, buffer, bufferLength, &length);
        *transferred = ok ? length : 0;
        return ok;
    }
    // On failure the descriptor is left as the caller passed it.
    bool QueryInterfaceSettings(uint8_t alternateSetting, InterfaceDescriptor* descriptor) override {
        USB_INTERFACE_DESCRIPTOR d{};
        if (!WinUsb_QueryInterfaceSettings(handle_, alternateSetting, &d)) return false;
        descriptor->interfaceNumber = d.bInterfaceNumber;
        descriptor->alternateSetting = d.bAlternateSetting;
        descriptor->numEndpoints = d.bNumEndpoints;
        descriptor->interfaceClass = d.bInterfaceClass;
        descriptor->interfaceSubClass = d.bInterfaceSubClass;
        descriptor->interfaceProtocol = d.bInterfaceProtocol;
        return true;
    }
    bool QueryPipe(uint8_t alternateSetting, uint8_t pipeIndex, PipeInformation* info) override {
        WINUSB_PIPE_INFORMATION pipe{};
        if (!WinUsb_QueryPipe(handle_, alternateSetting, pipeIndex, &pipe)) return false;
        // The number is carried over as it is, so the PipeType enumerators must have the values of
        // the Windows pipe types.
        info->pipeType = static_cast<PipeType>(pipe.PipeType);
        info->pipeId = pipe.PipeId;
        info->maximumPacketSize = pipe.MaximumPacketSize;
        info->interval = pipe.Interval;
        return true;
    }
    bool FlushPipe(uint8_t pipeId) override { return WinUsb_FlushPipe(handle_, pipeId); }
    bool AbortPipe(uint8_t pipeId) override { return WinUsb_AbortPipe(handle_, pipeId); }
    bool SetCurrentAlternateSetting(uint8_t alternateSetting) override {
        return WinUsb_SetCurrentAlternateSetting(handle_, alternateSetting);
    }
    bool ControlTransfer(const SetupPacket& setup, uint8_t* buffer, uint32_t bufferLength,
                         uint32_t* transferred) override {
        WINUSB_SETUP_PACKET packet{};
        packet.RequestType = setup.requestType;
        packet.Request = setup.request;
        packet.Value = setup.value;
        packet.Index = setup.index;
        packet.Length = setup.length;
        ULONG length = 0;
        const bool ok = WinUsb_ControlTransfer(handle_, packet, buffer, bufferLength, &length, nullptr);
        *transferred = ok ? length : 0;
        return ok;
    }
    // Synchronous on the overlapped handle (no OVERLAPPED structure); WinUsb_AbortPipe from another
    // thread ends it.
    bool ReadPipe(uint8_t pipeId, uint8_t* buffer, uint32_t bufferLength, uint32_t* transferred) override {
        ULONG length = 0;
        const bool ok = WinUsb_ReadPipe(handle_, pipeId, buffer, bufferLength, &length, nullptr);
        *transferred = ok ? length : 0;
        return ok;
    }

private:
    WINUSB_INTERFACE_HANDLE handle_;
};

class Win32DeviceFile final : public DeviceFile {
public:
    explicit Win32DeviceFile(HANDLE file) : file_(file) {}

    // WinUSB needs a file opened for overlapped use, so the device must come from OpenDevice with
    // overlapped set.
    std::unique_ptr<WinUsbInterface> WinUsbInitialize() override {
        WINUSB_INTERFACE_HANDLE handle = nullptr;
        if (!WinUsb_Initialize(file_.Get(), &handle)) return nullptr;
        return std::make_unique<Win32WinUsb>(handle);
    }
    bool DeviceIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                         uint32_t* returned) override {
        // Without an OVERLAPPED structure Windows requires somewhere to put the count, so the
        // local is passed even when the caller gives a null returned.
        DWORD length = 0;
        const bool ok = ::DeviceIoControl(file_.Get(), code, const_cast<void*>(in), inLength, out, outLength, &length,
                                          nullptr);
        if (returned) *returned = ok ? length : 0;
        return ok;
    }
    // With no OVERLAPPED structure, this read is for a file opened with overlapped false. A null
    // transferred is allowed.
    bool ReadFile(void* buffer, uint32_t length, uint32_t* transferred) override {
        DWORD read = 0;
        const bool ok = ::ReadFile(file_.Get(), buffer, length, &read, nullptr);
        if (transferred) *transferred = ok ? read : 0;
        return ok;
    }
    // Cancels the read another thread is waiting in on this handle.
    void CancelIo() override { CancelIoEx(file_.Get(), nullptr); }

private:
    Handle file_;
};

}  // namespace

// No value means that the set could not be made; an empty list means that no interface of the
// class is present.
std::optional<std::vector<std::u16string>> Win32Platform::ListDeviceInterfaces(const Guid& interfaceClass) {
    const GUID guid = ToWindows(interfaceClass);
    const DeviceInfoSet set(SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.Valid()) return std::nullopt;
    std::vector<std::u16string> paths;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        // The loop ends at the first index the call refuses, normally the one past the last
        // interface.
        if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &guid, index, &interfaceData)) break;
        // An interface whose path cannot be had still takes a place in the list, as an empty
        // string.
        paths.push_back(InterfacePath(set.Get(), interfaceData));
    }
    return paths;
}

std::unique_ptr<DeviceFile> Win32Platform::OpenDevice(const std::u16string& path, bool overlapped) {
    const std::wstring widePath(path.begin(), path.end());
    // Both sharing flags let the device be opened again while this handle is open, provided that
    // the other opens share it too.
    const HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32DeviceFile>(file);
}

std::unique_ptr<Platform> SelectHardwarePlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace camlink::usb
