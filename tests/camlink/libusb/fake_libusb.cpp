/*
 * Answers libusb's calls from memory, so that code written for real USB devices runs against the
 * ones a test has put on the bus. What the calls hand out lives in a Storage object beside the
 * Bus, while counters on the bus and the devices show whether each open, list or transfer was
 * given back. A read completes at submission when its device's frames flow; otherwise it waits in
 * pending until frames flow, it is cancelled, its timeout passes or its device is unplugged.
 * Either way it goes through Complete into the done queue, and its callback runs in
 * libusb_handle_events_timeout_completed.
 */
#include "fake_libusb.h"

#include <algorithm>
#include <chrono>
#include <cstring>

struct libusb_context {};
struct libusb_device {
    // Shared with whoever called Bus::Add, so a change the test makes to the device shows in the
    // next libusb call.
    std::shared_ptr<fake_libusb::Device> device;
};
struct libusb_device_handle {
    // Not owned: the device object stays in Storage until Bus::Reset, so a handle outlives the
    // device list it was opened from.
    libusb_device* device;
};

namespace fake_libusb {
namespace {

libusb_context theContext;

// Storage behind the pointers the fake hands out; freed by the matching libusb call.
struct Storage {
    std::vector<std::unique_ptr<libusb_device>> deviceObjects;
    // Keyed by the pointer given to the caller, as are the maps below: the free call finds its
    // entry by that pointer, and a pointer that is not in the map leaves the bus's counter as it
    // was.
    std::map<libusb_device**, std::unique_ptr<libusb_device*[]>> lists;
    std::map<libusb_device_handle*, std::unique_ptr<libusb_device_handle>> handles;
    std::map<libusb_transfer*, std::unique_ptr<libusb_transfer>> transfers;
    // A configuration descriptor points into arrays for its interfaces, settings and endpoints;
    // keeping them together lets one erase free the whole tree.
    struct Config {
        libusb_config_descriptor config{};
        std::vector<libusb_interface> interfaces;
        std::vector<libusb_interface_descriptor> settings;
        std::vector<std::vector<libusb_endpoint_descriptor>> endpoints;
    };
    std::map<libusb_config_descriptor*, std::unique_ptr<Config>> configs;
};

// Bus and Storage are replaced together in Reset, as the objects in Storage belong to the devices
// of that bus.
std::unique_ptr<Bus> theBus = std::make_unique<Bus>();
std::unique_ptr<Storage> theStorage = std::make_unique<Storage>();

Device& DeviceOf(libusb_device_handle* handle) { return *handle->device->device; }

// Ends a transfer and queues it for event handling; it does not run the callback. The caller holds
// bus.mutex and takes the transfer out of pending itself, which lets callers walk that list while
// completing.
void Complete(Bus& bus, libusb_transfer* transfer, libusb_transfer_status status) {
    bus.deadlines.erase(transfer);
    transfer->status = status;
    if (status == LIBUSB_TRANSFER_COMPLETED) {
        Device& device = DeviceOf(transfer->dev_handle);
        const uint32_t number = ++device.framesDelivered;
        // The frame's number fills the buffer in whole 4-byte steps, so a test can tell which
        // frame it got. A 10-byte buffer gets the number twice, and its last 2 bytes stay
        // untouched although actual_length says 10.
        for (int i = 0; i + 4 <= transfer->length; i += 4) std::memcpy(transfer->buffer + i, &number, 4);
        transfer->actual_length = transfer->length;
    }
    bus.done.push_back(transfer);
    // Wakes a thread waiting in event handling, which then finds the transfer in done.
    bus.changed.notify_all();
}

}  // namespace

libusb_device_descriptor Device::Descriptor() const {
    libusb_device_descriptor d{};
    d.bLength = 18;
    d.bDescriptorType = LIBUSB_DT_DEVICE;
    d.bcdUSB = 0x0200;
    d.bMaxPacketSize0 = 64;
    d.idVendor = vendorId;
    d.idProduct = productId;
    // A string's index is its key in strings; 0 tells the host that the device has no such string.
    d.iManufacturer = strings.count(1) ? 1 : 0;
    d.iProduct = strings.count(2) ? 2 : 0;
    d.iSerialNumber = strings.count(3) ? 3 : 0;
    d.bNumConfigurations = 1;
    return d;
}

// The device descriptor as it travels over USB, with 16-bit fields low byte first: a vendor id of
// 0x1234 is sent as 0x34, 0x12.
std::vector<uint8_t> Device::DeviceDescriptorBytes() const {
    const libusb_device_descriptor d = Descriptor();
    return {18,
            LIBUSB_DT_DEVICE,
            0x00,
            0x02,
            0xFF,
            0,
            0,
            64,
            static_cast<uint8_t>(d.idVendor & 0xFF),
            static_cast<uint8_t>(d.idVendor >> 8),
            static_cast<uint8_t>(d.idProduct & 0xFF),
            static_cast<uint8_t>(d.idProduct >> 8),
            0,
            1,
            d.iManufacturer,
            d.iProduct,
            d.iSerialNumber,
            1};
}

Interface CameraInterface(uint8_t number, std::vector<Endpoint> endpoints) {
    return Interface{number, 0xFF, std::move(endpoints)};
}

// Gives the next test an empty bus. References to the old bus and all libusb pointers handed out
// before are invalid afterwards; a device's shared_ptr held by the test stays valid.
Bus& Bus::Reset() {
    theBus = std::make_unique<Bus>();
    theStorage = std::make_unique<Storage>();
    return *theBus;
}

Bus& Bus::Get() { return *theBus; }

std::shared_ptr<Device> Bus::Add(Device device) {
    std::lock_guard lock(mutex);
    auto shared = std::make_shared<Device>(std::move(device));
    devices.push_back(shared);
    theStorage->deviceObjects.push_back(std::make_unique<libusb_device>(libusb_device{shared}));
    return shared;
}

// Ends the device's waiting reads with NO_DEVICE and leaves those of other devices pending. The
// device object stays in Storage, so open handles can still be used and closed; they get errors
// from the calls that check unplugged.
void Bus::Unplug(Device& device) {
    std::lock_guard lock(mutex);
    device.unplugged = true;
    for (auto it = pending.begin(); it != pending.end();) {
        if (&DeviceOf((*it)->dev_handle) == &device) {
            Complete(*this, *it, LIBUSB_TRANSFER_NO_DEVICE);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}

// Turning the flow on also completes the reads already waiting; turning it off affects later
// submissions only, and frames already in done are still delivered.
void Bus::SetFramesFlow(Device& device, bool flow) {
    std::lock_guard lock(mutex);
    device.framesFlow = flow;
    if (!flow) return;
    for (libusb_transfer* transfer : pending) Complete(*this, transfer, LIBUSB_TRANSFER_COMPLETED);
    pending.clear();
}

// Lets a test act once a read is really waiting, for example before it unplugs the device. The
// count covers all devices on the bus; false means the limit passed with fewer reads pending.
bool Bus::WaitForPendingReads(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return static_cast<int>(pending.size()) >= count; });
}

}  // namespace fake_libusb

using fake_libusb::Bus;
using fake_libusb::DeviceOf;

extern "C" {

int libusb_init(libusb_context** context) {
    Bus& bus = Bus::Get();
    // A failed initialisation is not counted, so contexts returns to 0 when each successful call
    // has its libusb_exit.
    if (bus.initFails) return LIBUSB_ERROR_OTHER;
    ++bus.contexts;
    *context = &fake_libusb::theContext;
    return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context*) { --Bus::Get().contexts; }

ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    std::vector<libusb_device*> present;
    for (auto& object : fake_libusb::theStorage->deviceObjects)
        if (!object->device->unplugged) present.push_back(object.get());
    // The extra element stays null and ends the list, as libusb's callers may expect: two devices
    // give an array of three.
    auto array = std::make_unique<libusb_device*[]>(present.size() + 1);
    std::copy(present.begin(), present.end(), array.get());
    *list = array.get();
    // The caller's pointer is set before the array moves into the map, because array.get() would
    // be null after the move.
    fake_libusb::theStorage->lists[*list] = std::move(array);
    ++bus.deviceLists;
    return static_cast<ssize_t>(present.size());
}

// The unref argument has no effect here, since device objects are not reference counted and last
// until Reset.
void libusb_free_device_list(libusb_device** list, int) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    if (fake_libusb::theStorage->lists.erase(list)) --bus.deviceLists;
}

int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    *descriptor = device->device->Descriptor();
    return LIBUSB_SUCCESS;
}

uint8_t libusb_get_bus_number(libusb_device* device) { return device->device->bus; }
uint8_t libusb_get_device_address(libusb_device* device) { return device->device->address; }

int libusb_get_active_config_descriptor(libusb_device* device, libusb_config_descriptor** config) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    const fake_libusb::Device& d = *device->device;
    if (d.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    auto storage = std::make_unique<fake_libusb::Storage::Config>();
    // Sized before the loop because the descriptors keep raw pointers to these elements; growing
    // the vectors later would leave those pointers dangling.
    storage->interfaces.resize(d.interfaces.size());
    storage->settings.resize(d.interfaces.size());
    storage->endpoints.resize(d.interfaces.size());
    for (size_t i = 0; i < d.interfaces.size(); ++i) {
        const fake_libusb::Interface& in = d.interfaces[i];
        for (const fake_libusb::Endpoint& e : in.endpoints) {
            libusb_endpoint_descriptor endpoint{};
            endpoint.bLength = 7;
            endpoint.bDescriptorType = LIBUSB_DT_ENDPOINT;
            endpoint.bEndpointAddress = e.address;
            endpoint.bmAttributes = e.attributes;
            endpoint.wMaxPacketSize = e.maxPacketSize;
            storage->endpoints[i].push_back(endpoint);
        }
        libusb_interface_descriptor& setting = storage->settings[i];
        setting.bLength = 9;
        setting.bDescriptorType = LIBUSB_DT_INTERFACE;
        setting.bInterfaceNumber = in.number;
        setting.bNumEndpoints = static_cast<uint8_t>(in.endpoints.size());
        setting.bInterfaceClass = in.interfaceClass;
        // Taken after the last push_back, which may have moved the endpoints to new memory.
        setting.endpoint = storage->endpoints[i].data();
        storage->interfaces[i].altsetting = &setting;
        storage->interfaces[i].num_altsetting = 1;
    }
    storage->config.bNumInterfaces = static_cast<uint8_t>(d.interfaces.size());
    storage->config.interface = storage->interfaces.data();
    *config = &storage->config;
    // Moves ownership only; the Config object stays where it is, so the pointer given to the
    // caller remains valid.
    fake_libusb::theStorage->configs[*config] = std::move(storage);
    ++bus.configDescriptors;
    return LIBUSB_SUCCESS;
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    if (fake_libusb::theStorage->configs.erase(config)) --bus.configDescriptors;
}

// Each call gives a handle of its own, and openHandles counts those not yet closed. A refused open
// leaves the count alone.
int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    fake_libusb::Device& d = *device->device;
    if (d.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    if (d.accessDenied) return LIBUSB_ERROR_ACCESS;
    auto object = std::make_unique<libusb_device_handle>(libusb_device_handle{device});
    *handle = object.get();
    fake_libusb::theStorage->handles[*handle] = std::move(object);
    ++d.openHandles;
    return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* handle) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    // Has to come before the erase, since the device is found through the handle.
    --DeviceOf(handle).openHandles;
    fake_libusb::theStorage->handles.erase(handle);
}

libusb_device* libusb_get_device(libusb_device_handle* handle) { return handle->device; }

int libusb_kernel_driver_active(libusb_device_handle* handle, int) {
    const fake_libusb::Device& d = DeviceOf(handle);
    if (d.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    return d.kernelDriverBound && !d.kernelDriverDetached ? 1 : 0;
}

int libusb_detach_kernel_driver(libusb_device_handle* handle, int) {
    DeviceOf(handle).kernelDriverDetached = true;
    return LIBUSB_SUCCESS;
}

int libusb_attach_kernel_driver(libusb_device_handle* handle, int) {
    fake_libusb::Device& d = DeviceOf(handle);
    d.kernelDriverDetached = false;
    // Counted so that a test can see whether the kernel driver was given its interface back.
    ++d.kernelDriverAttaches;
    return LIBUSB_SUCCESS;
}

// Fails with BUSY while someone else has the interface, so a bound kernel driver must be detached
// first. On success the number is kept in claimedInterface, which is -1 after a release.
int libusb_claim_interface(libusb_device_handle* handle, int number) {
    fake_libusb::Device& d = DeviceOf(handle);
    if (d.claimedByAnotherProgram) return LIBUSB_ERROR_BUSY;
    // The kernel driver holds the interface until it is detached.
    if (d.kernelDriverBound && !d.kernelDriverDetached) return LIBUSB_ERROR_BUSY;
    d.claimedInterface = number;
    return LIBUSB_SUCCESS;
}

int libusb_release_interface(libusb_device_handle* handle, int) {
    DeviceOf(handle).claimedInterface = -1;
    return LIBUSB_SUCCESS;
}

int libusb_set_interface_alt_setting(libusb_device_handle* handle, int, int setting) {
    fake_libusb::Device& d = DeviceOf(handle);
    if (d.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    d.alternateSetting = setting;
    return LIBUSB_SUCCESS;
}

int libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
    fake_libusb::Device& d = DeviceOf(handle);
    if (d.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    d.clearedHalt = endpoint;
    return LIBUSB_SUCCESS;
}

// Answers descriptor requests and two vendor requests, 0x60 to write and 0x61 to read a register.
// Returns the number of bytes transferred or a libusb error.
int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                            uint16_t index, unsigned char* data, uint16_t length, unsigned int) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    fake_libusb::Device& d = DeviceOf(handle);
    if (d.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    // Recorded before the request is decoded, so refused requests appear in the log too.
    d.setups.push_back({requestType, request, value, index, length});
    std::vector<uint8_t> answer;
    if (requestType == 0x80 && request == LIBUSB_REQUEST_GET_DESCRIPTOR) {
        // The high byte of value is the descriptor type and the low byte its number: 0x0302 asks
        // for string 2.
        const uint8_t type = static_cast<uint8_t>(value >> 8), number = static_cast<uint8_t>(value & 0xFF);
        if (type == LIBUSB_DT_DEVICE) {
            answer = d.DeviceDescriptorBytes();
        } else if (type == LIBUSB_DT_STRING && number == 0) {
            // String 0 holds no text but the language id, which the host must then pass as index
            // to read the other strings.
            answer = {4, LIBUSB_DT_STRING, static_cast<uint8_t>(d.languageId & 0xFF),
                      static_cast<uint8_t>(d.languageId >> 8)};
        } else if (type == LIBUSB_DT_STRING && d.strings.count(number) && index == d.languageId) {
            const std::u16string& text = d.strings.at(number);
            // The first byte is the length in bytes including this header, so a text of 3 units
            // gives 8. It has to fit one byte, which allows up to 126 units.
            answer = {static_cast<uint8_t>(2 + 2 * text.size()), LIBUSB_DT_STRING};
            for (char16_t unit : text) {
                answer.push_back(static_cast<uint8_t>(unit & 0xFF));
                answer.push_back(static_cast<uint8_t>(unit >> 8));
            }
        } else {
            // A pipe error is how libusb reports a request the device does not support.
            return LIBUSB_ERROR_PIPE;
        }
    } else if (requestType == 0x40 && request == 0x60) {
        d.outData.emplace_back(data, data + length);
        // A write without data carries the register in index and its new value in value; a write
        // with data is only kept in outData.
        if (length == 0) d.registers[index] = value;
        return length;
    } else if (requestType == 0xC0 && request == 0x61) {
        // A register not written before is created here and reads as 0.
        const uint16_t reg = d.registers[index];
        answer.assign(length, 0);
        if (length >= 2) {
            answer[0] = static_cast<uint8_t>(reg & 0xFF);
            answer[1] = static_cast<uint8_t>(reg >> 8);
        }
    } else {
        return LIBUSB_ERROR_PIPE;
    }
    // The answer is cut to what the caller has room for: asking for 8 bytes of the 18-byte device
    // descriptor gets the first 8.
    const size_t n = std::min<size_t>(answer.size(), length);
    std::memcpy(data, answer.data(), n);
    return static_cast<int>(n);
}

libusb_transfer* libusb_alloc_transfer(int) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    auto transfer = std::make_unique<libusb_transfer>();
    libusb_transfer* raw = transfer.get();
    fake_libusb::theStorage->transfers[raw] = std::move(transfer);
    ++bus.transfers;
    return raw;
}

void libusb_free_transfer(libusb_transfer* transfer) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    if (fake_libusb::theStorage->transfers.erase(transfer)) --bus.transfers;
}

// Even when a frame is there at once, the callback waits for event handling, so the submitter is
// not called back from inside its own call.
int libusb_submit_transfer(libusb_transfer* transfer) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    fake_libusb::Device& d = DeviceOf(transfer->dev_handle);
    if (d.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    d.submittedEndpoints.push_back(transfer->endpoint);
    d.submittedTimeouts.push_back(transfer->timeout);
    transfer->actual_length = 0;
    if (d.framesFlow) {
        fake_libusb::Complete(bus, transfer, LIBUSB_TRANSFER_COMPLETED);
    } else {
        bus.pending.push_back(transfer);
        // A timeout of 0 means no limit, so such a read gets no deadline.
        if (transfer->timeout > 0)
            bus.deadlines[transfer] = std::chrono::steady_clock::now() + std::chrono::milliseconds(transfer->timeout);
        // Wakes WaitForPendingReads, and an event handler already asleep, which must take the new
        // deadline into account.
        bus.changed.notify_all();
    }
    return LIBUSB_SUCCESS;
}

// NOT_FOUND means the transfer has already ended or was not submitted. After a success the
// transfer is still in use until event handling has run its callback with the CANCELLED status.
int libusb_cancel_transfer(libusb_transfer* transfer) {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.mutex);
    const auto it = std::find(bus.pending.begin(), bus.pending.end(), transfer);
    if (it == bus.pending.end()) return LIBUSB_ERROR_NOT_FOUND;
    bus.pending.erase(it);
    fake_libusb::Complete(bus, transfer, LIBUSB_TRANSFER_CANCELLED);
    return LIBUSB_SUCCESS;
}

// Waits until a transfer has ended, *completed is set or the time in tv is over, then runs the
// callbacks of all ended transfers on the calling thread.
int libusb_handle_events_timeout_completed(libusb_context*, struct timeval* tv, int* completed) {
    Bus& bus = Bus::Get();
    std::vector<libusb_transfer*> ready;
    {
        std::unique_lock lock(bus.mutex);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
        // As libusb does, event handling also ends the transfers whose timeout has passed.
        auto expire = [&] {
            const auto now = std::chrono::steady_clock::now();
            for (auto it = bus.pending.begin(); it != bus.pending.end();) {
                const auto timeout = bus.deadlines.find(*it);
                if (timeout != bus.deadlines.end() && timeout->second <= now) {
                    // Complete reads *it and removes its deadline, so it runs before the erase,
                    // and the timeout iterator must not be used afterwards.
                    fake_libusb::Complete(bus, *it, LIBUSB_TRANSFER_TIMED_OUT);
                    it = bus.pending.erase(it);
                } else {
                    ++it;
                }
            }
            return (completed && *completed) || !bus.done.empty();
        };
        // Expiry is checked before the clock, so a call with a zero tv still ends overdue
        // transfers and delivers what is in done.
        while (!expire() && std::chrono::steady_clock::now() < deadline) {
            auto until = deadline;
            // Sleeps no longer than the nearest transfer deadline: with a second in tv and a read
            // due in 200 ms, it wakes after 200 ms and the next check times that read out.
            for (const auto& [transfer, due] : bus.deadlines) until = std::min(until, due);
            bus.changed.wait_until(lock, until);
        }
        // Emptying done under the lock keeps another thread handling events from running the same
        // callbacks.
        ready.swap(bus.done);
    }
    // Runs without the lock, because a callback may submit or cancel a transfer, and those calls
    // lock the same mutex.
    for (libusb_transfer* transfer : ready) transfer->callback(transfer);
    return LIBUSB_SUCCESS;
}

}  // extern "C"
