/*
 * Puts the pipe backend and the device source on top of libusb, for interface 0 and its bulk
 * endpoints. A caller lists devices as records, passes one back to open, and gets a backend whose
 * submit starts an asynchronous transfer; it then calls wait until the transfer is done and reads
 * the result. No thread is started here, so completion callbacks run only while some thread is
 * inside libusb's event handling, which wait enters. Shared pointers lead from transfer to device
 * handle to context, so teardown frees the transfer, closes the device and exits libusb in that
 * order.
 */
#include "kvusb/usb_libusb.hpp"

#include "kvusb/devices.hpp"
#include "kvusb/device_ids.hpp"

#include <libusb.h>

#include <atomic>
#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/time.h>
#include <vector>

namespace kvusb::usb {

namespace {

// An opened device with interface 0 claimed; released when the backend and
// its last transfer let go.
struct DeviceHandle {
  // Keeps the context alive past the handle: the destructor body closes the handle before this
  // member is released, which may run libusb_exit.
  std::shared_ptr<LibusbContext> context;
  libusb_device_handle* handle = nullptr;
  bool claimed = false;

  // Copes with a half-finished open: a null handle leaves nothing to undo, and an interface that
  // was not claimed is not released.
  ~DeviceHandle() {
    if (handle == nullptr) return;
    if (claimed) libusb_release_interface(handle, 0);
    libusb_close(handle);
  }
};

// One asynchronous bulk transfer with its buffer. From submit until the callback has run, the
// object must stay alive and in place, because libusb holds pointers to it and to the buffer;
// cancel only asks for an early end and does not shorten that period.
class LibusbTransfer final : public Transfer {
 public:
  LibusbTransfer(std::shared_ptr<DeviceHandle> device, std::size_t buffer_size)
      : device_(std::move(device)), buffer_(buffer_size), transfer_(libusb_alloc_transfer(0)) {}

  ~LibusbTransfer() override {
    // The pipe keeps (or leaks) transfers that never came back, so a transfer
    // is only freed once libusb is done with it.
    if (transfer_ != nullptr) libusb_free_transfer(transfer_);
  }

  bool allocated() const { return transfer_ != nullptr; }

  // The buffer size is the room offered for IN and the byte count to send for OUT. The final 0
  // turns libusb's own timeout off, so an idle transfer stays pending until it is cancelled or
  // fails; time limits are up to the caller of wait.
  int submit(std::uint8_t endpoint) {
    libusb_fill_bulk_transfer(transfer_, device_->handle, endpoint, buffer_.data(), static_cast<int>(buffer_.size()),
                              &LibusbTransfer::on_done, this, 0);
    return libusb_submit_transfer(transfer_);
  }

  std::vector<std::uint8_t>& buffer() { return buffer_; }

  // Handles events for about one slice at most. False just means not yet, so callers loop. The
  // events handled may belong to other transfers on the same context.
  bool wait(Millis slice) override {
    if (done_.load()) return true;
    timeval tv{};
    // Whole seconds and the rest in microseconds: 1500 ms becomes tv_sec 1 and tv_usec 500000.
    tv.tv_sec = static_cast<time_t>(slice.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((slice.count() % 1000) * 1000);
    // Passing completed_ closes the gap after the check above: if another thread finishes this
    // transfer in between, libusb returns instead of sleeping out the slice.
    libusb_handle_events_timeout_completed(device_->context->get(), &tv, &completed_);
    return done_.load();
  }

  bool completed() const override { return done_.load(); }

  // Only a request: the transfer ends when the callback runs, so wait must still be called
  // afterwards.
  void cancel() override {
    if (!done_.load()) libusb_cancel_transfer(transfer_);
  }

  // Meaningful only once the transfer is done. A cancelled or failed transfer can still have moved
  // bytes, so the length and any IN data are returned whatever the status.
  TransferResult result() override {
    TransferResult r;
    const auto actual = static_cast<std::size_t>(std::max(transfer_->actual_length, 0));
    r.actual = std::min(actual, buffer_.size());
    switch (transfer_->status) {
      case LIBUSB_TRANSFER_COMPLETED:
        r.status = TransferResult::Status::Completed;
        break;
      case LIBUSB_TRANSFER_CANCELLED:
        r.status = TransferResult::Status::Cancelled;
        break;
      case LIBUSB_TRANSFER_STALL:
        r.status = TransferResult::Status::Stalled;
        break;
      case LIBUSB_TRANSFER_NO_DEVICE:
        r.status = TransferResult::Status::NoDevice;
        break;
      default:
        r.status = TransferResult::Status::Failed;
        r.failure = libusb_error_name(transfer_->status);
        break;
    }
    // Bit 7 of the endpoint address is the direction: 0x82 is IN, 0x02 is OUT. After an OUT
    // transfer the buffer holds the caller's own bytes, so data stays empty.
    if ((transfer_->endpoint & LIBUSB_ENDPOINT_IN) != 0) {
      r.data.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(r.actual));
    }
    return r;
  }

 private:
  // Runs on whichever thread is handling events. done_ is stored last: once another thread sees it
  // true, self must not be touched here again.
  static void LIBUSB_CALL on_done(libusb_transfer* t) {
    auto* self = static_cast<LibusbTransfer*>(t->user_data);
    self->completed_ = 1;
    self->done_.store(true);
  }

  std::shared_ptr<DeviceHandle> device_;
  std::vector<std::uint8_t> buffer_;
  libusb_transfer* transfer_;
  // Written by the completion callback inside libusb's event handling;
  // libusb reads it there under its own lock.
  int completed_ = 0;
  std::atomic<bool> done_{false};
};

TransferError submit_error(int code) {
  switch (code) {
    case LIBUSB_ERROR_NO_DEVICE:
      return TransferError::Disconnected{};
    case LIBUSB_ERROR_PIPE:
      return TransferError::Stalled{};
    default:
      return TransferError::Other{libusb_error_name(code)};
  }
}

class LibusbBackend final : public PipeBackend {
 public:
  LibusbBackend(std::shared_ptr<DeviceHandle> device, std::uint8_t bus, std::uint8_t address,
                std::map<std::uint8_t, std::uint16_t> endpoints, std::optional<std::string> serial,
                std::uint8_t descriptor_byte)
      : device_(std::move(device)),
        bus_(bus),
        address_(address),
        endpoints_(std::move(endpoints)),
        serial_(std::move(serial)),
        descriptor_byte_(descriptor_byte) {}

  std::optional<std::uint16_t> max_packet(std::uint8_t endpoint) const override {
    const auto it = endpoints_.find(endpoint);
    if (it == endpoints_.end()) return std::nullopt;
    return it->second;
  }

  // Starts a transfer without waiting for it. The direction bit decides which argument counts,
  // in_length for IN or out for OUT. OUT bytes are copied into the transfer, so the caller's span
  // need not outlive the call.
  std::expected<std::unique_ptr<Transfer>, TransferError> submit(std::uint8_t endpoint,
                                                                 std::span<const std::uint8_t> out,
                                                                 std::size_t in_length) override {
    const bool in = (endpoint & LIBUSB_ENDPOINT_IN) != 0;
    auto t = std::make_unique<LibusbTransfer>(device_, in ? in_length : out.size());
    if (!t->allocated()) return std::unexpected(TransferError::Other{libusb_error_name(LIBUSB_ERROR_NO_MEM)});
    if (!in) std::copy(out.begin(), out.end(), t->buffer().begin());
    if (const int rc = t->submit(endpoint); rc != 0) return std::unexpected(submit_error(rc));
    return t;
  }

  // Compares the bus and address noted at open. A replugged device normally gets a new address and
  // so counts as gone, even in the same port. No value means the listing itself failed.
  std::optional<bool> still_listed() override {
    libusb_device** list = nullptr;
    const auto n = libusb_get_device_list(device_->context->get(), &list);
    if (n < 0) return std::nullopt;
    bool found = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (libusb_get_bus_number(list[i]) == bus_ && libusb_get_device_address(list[i]) == address_) found = true;
    }
    libusb_free_device_list(list, 1);
    return found;
  }

  std::uint8_t descriptor_byte() const override { return descriptor_byte_; }
  std::optional<std::string> serial_number() const override { return serial_; }

 private:
  std::shared_ptr<DeviceHandle> device_;
  std::uint8_t bus_;
  std::uint8_t address_;
  std::map<std::uint8_t, std::uint16_t> endpoints_;
  std::optional<std::string> serial_;
  std::uint8_t descriptor_byte_;
};

UsbError open_error(int code) { return UsbError::Open{libusb_strerror(code)}; }

// Text of nothing but whitespace becomes empty. For " KV7 " first is 1 and last is 3, so 3 - 1 + 1
// = 3 characters are kept.
std::string trim(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(first, last - first + 1);
}

// Index 0 is how a device says it has no serial string. That and a failed read give no value,
// while a blank string gives an empty one.
std::optional<std::string> read_serial(libusb_device_handle* handle, const libusb_device_descriptor& dd) {
  if (dd.iSerialNumber == 0) return std::nullopt;
  unsigned char text[256] = {};
  const int n = libusb_get_string_descriptor_ascii(handle, dd.iSerialNumber, text, sizeof text);
  if (n < 0) return std::nullopt;
  return trim(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n)));
}

devices::UsbSpeed speed_of(int speed) {
  switch (speed) {
    case LIBUSB_SPEED_LOW:
      return devices::UsbSpeed::Low;
    case LIBUSB_SPEED_FULL:
      return devices::UsbSpeed::Full;
    case LIBUSB_SPEED_HIGH:
      return devices::UsbSpeed::High;
    case LIBUSB_SPEED_SUPER:
    case LIBUSB_SPEED_SUPER_PLUS:
      return devices::UsbSpeed::Super;
    default:
      return devices::UsbSpeed::Unknown;
  }
}

// One listing of the machine's devices, freed with the object.
class DeviceList {
 public:
  // The return value doubles as count and error code: when negative, there is no list to free.
  explicit DeviceList(libusb_context* ctx) : count_(libusb_get_device_list(ctx, &list_)) {}
  ~DeviceList() {
    if (count_ >= 0) libusb_free_device_list(list_, 1);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  bool ok() const { return count_ >= 0; }
  int error() const { return static_cast<int>(count_); }
  std::span<libusb_device*> devices() const { return {list_, ok() ? static_cast<std::size_t>(count_) : 0}; }

 private:
  // Must be declared before count_, whose initializer fills it in; in the other order the nullptr
  // here would overwrite the list pointer.
  libusb_device** list_ = nullptr;
  ssize_t count_;
};

devices::DeviceRecord record_of(libusb_device* device, bool read_serial_number) {
  devices::DeviceRecord r;
  libusb_device_descriptor dd{};
  libusb_get_device_descriptor(device, &dd);
  r.vendor_id = dd.idVendor;
  r.product_id = dd.idProduct;
  r.bus = libusb_get_bus_number(device);
  // USB nesting allows at most 7 port numbers, so 8 bytes suffice. Zero ports, as on a root hub,
  // or an error leaves ports empty.
  std::uint8_t ports[8] = {};
  const int n = libusb_get_port_numbers(device, ports, sizeof ports);
  if (n > 0) r.ports.assign(ports, ports + n);
  r.speed = speed_of(libusb_get_device_speed(device));
  if (read_serial_number) {
    // The serial number is a string descriptor: reading it needs the device open.
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) == 0) {
      r.serial_number = read_serial(handle, dd);
      libusb_close(handle);
    }
  }
  return r;
}

class LibusbDeviceSource final : public devices::DeviceSource, public devices::IdentifierLister {
 public:
  std::expected<std::vector<devices::DeviceRecord>, UsbError> list() override {
    auto ctx = LibusbContext::shared();
    if (!ctx) return std::unexpected(ctx.error());
    DeviceList list((*ctx)->get());
    if (!list.ok()) return std::unexpected(open_error(list.error()));
    std::vector<devices::DeviceRecord> out;
    for (libusb_device* d : list.devices()) {
      libusb_device_descriptor dd{};
      if (libusb_get_device_descriptor(d, &dd) != 0) continue;
      out.push_back(record_of(d, devices::is_logger(dd.idVendor, dd.idProduct)));
    }
    return out;
  }

  std::expected<std::vector<devices::DeviceRecord>, UsbError> list_identifiers() override {
    auto ctx = LibusbContext::shared();
    if (!ctx) return std::unexpected(ctx.error());
    DeviceList list((*ctx)->get());
    if (!list.ok()) return std::unexpected(open_error(list.error()));
    std::vector<devices::DeviceRecord> out;
    for (libusb_device* d : list.devices()) out.push_back(record_of(d, false));
    return out;
  }

  // Searches by bus and port path, not by address, so a device that has re-enumerated in the same
  // port since it was listed is still found.
  std::expected<std::shared_ptr<PipeBackend>, UsbError> open(const devices::DeviceRecord& wanted) override {
    auto ctx = LibusbContext::shared();
    if (!ctx) return std::unexpected(ctx.error());
    DeviceList list((*ctx)->get());
    if (!list.ok()) return std::unexpected(open_error(list.error()));
    for (libusb_device* d : list.devices()) {
      const auto r = record_of(d, false);
      // libusb_open takes its own reference to the device, so the backend outlives the list freed
      // on return.
      if (r.bus == wanted.bus && r.ports == wanted.ports) return open_libusb_device(*ctx, d);
    }
    return std::unexpected(UsbError::Open{"device no longer present"});
  }
};

}  // namespace

// Hands out the one live context. Only a weak pointer is kept, so the context ends with its last
// user and the next call starts a new one; the mutex stops two simultaneous first calls from
// creating one each.
std::expected<std::shared_ptr<LibusbContext>, UsbError> LibusbContext::shared() {
  static std::mutex lock;
  static std::weak_ptr<LibusbContext> current;
  std::lock_guard guard(lock);
  if (auto ctx = current.lock()) return ctx;
  libusb_context* raw = nullptr;
  if (const int rc = libusb_init(&raw); rc != 0) return std::unexpected(open_error(rc));
  std::shared_ptr<LibusbContext> ctx(new LibusbContext(raw));
  current = ctx;
  return ctx;
}

LibusbContext::~LibusbContext() { libusb_exit(ctx_); }

// Early returns clean up through the DeviceHandle destructor, so claimed is set only after the
// claim has succeeded.
std::expected<std::shared_ptr<PipeBackend>, UsbError> open_libusb_device(std::shared_ptr<LibusbContext> context,
                                                                         libusb_device* device) {
  auto handle = std::make_shared<DeviceHandle>();
  handle->context = std::move(context);
  if (const int rc = libusb_open(device, &handle->handle); rc != 0) {
    handle->handle = nullptr;
    return std::unexpected(open_error(rc));
  }
  // Linux may have bound a kernel driver to the interface; libusb gives it
  // back when the interface is released.
  libusb_set_auto_detach_kernel_driver(handle->handle, 1);
  if (const int rc = libusb_claim_interface(handle->handle, 0); rc != 0) return std::unexpected(open_error(rc));
  handle->claimed = true;

  libusb_device_descriptor dd{};
  if (const int rc = libusb_get_device_descriptor(device, &dd); rc != 0) return std::unexpected(open_error(rc));

  std::map<std::uint8_t, std::uint16_t> endpoints;
  libusb_config_descriptor* config = nullptr;
  if (const int rc = libusb_get_active_config_descriptor(device, &config); rc != 0) {
    return std::unexpected(open_error(rc));
  }
  // Only interface 0 is claimed, so only its endpoints are collected. Its number is compared, not
  // the index i, as the two need not agree.
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const auto& itf = config->interface[i];
    if (itf.num_altsetting < 1 || itf.altsetting[0].bInterfaceNumber != 0) continue;
    const auto& alt = itf.altsetting[0];
    for (int e = 0; e < alt.bNumEndpoints; ++e) {
      const auto& ep = alt.endpoint[e];
      if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      // Bits 0 to 10 hold the packet size: 0x0200 gives 512.
      endpoints[ep.bEndpointAddress] = static_cast<std::uint16_t>(ep.wMaxPacketSize & 0x7ff);
    }
  }
  libusb_free_config_descriptor(config);

  std::optional<std::string> serial = read_serial(handle->handle, dd);

  return std::make_shared<LibusbBackend>(handle, libusb_get_bus_number(device), libusb_get_device_address(device),
                                         std::move(endpoints), std::move(serial), dd.bDescriptorType);
}

}  // namespace kvusb::usb

namespace kvusb::devices {

DeviceSource& system_devices() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static usb::LibusbDeviceSource source;
  return source;
}

}  // namespace kvusb::devices
