#pragma once
// The libusb-1.0 backend of the device pipe. Transfers are submitted
// asynchronously and waited for in short slices, so that the pipe above can
// abort them and keep its own deadlines.

#include <expected>
#include <memory>
#include <string>

#include "kvusb/error.hpp"
#include "kvusb/usb.hpp"

struct libusb_context;
struct libusb_device;

namespace kvusb::usb {

// One libusb context for the whole program; listings and opened devices
// keep it alive while they use it.
class LibusbContext {
 public:
  static std::expected<std::shared_ptr<LibusbContext>, UsbError> shared();
  ~LibusbContext();
  LibusbContext(const LibusbContext&) = delete;
  LibusbContext& operator=(const LibusbContext&) = delete;

  libusb_context* get() const { return ctx_; }

 private:
  explicit LibusbContext(libusb_context* ctx) : ctx_(ctx) {}
  libusb_context* ctx_;
};

// Opens a listed device as a logger pipe: opens it, lets libusb detach a
// kernel driver bound to interface 0, claims interface 0 and finds its bulk
// endpoints; library failures give Open with the library's message.
std::expected<std::shared_ptr<PipeBackend>, UsbError> open_libusb_device(std::shared_ptr<LibusbContext> context,
                                                                         libusb_device* device);

}  // namespace kvusb::usb
