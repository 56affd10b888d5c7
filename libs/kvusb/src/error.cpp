/*
 * Turns the two error types into one-line messages by visiting the alternative each one holds. A
 * UsbError that wraps a failed transfer builds its message around the text of the inner
 * TransferError, so wording for transfer failures is kept in one place.
 */
#include "kvusb/error.hpp"

#include <fmt/format.h>

namespace kvusb::error {

namespace {

// Merges several lambdas into one callable whose overloads std::visit picks from by type. No
// lambda here takes a generic argument, so an alternative that none of them accepts stops the
// build instead of getting a vague message.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string TransferError::text() const {
  // std::visit needs the same return type from each overload; the explicit std::string keeps the
  // literals from being returned as const char*.
  return std::visit(Overloaded{
                        [](const NotPresent&) -> std::string { return "endpoint not present on the device"; },
                        [](const TimedOut&) -> std::string { return "timed out"; },
                        [](const Aborted&) -> std::string { return "aborted"; },
                        [](const Disconnected&) -> std::string { return "device disconnected"; },
                        [](const Stalled&) -> std::string { return "endpoint stalled"; },
                        [](const Other& e) -> std::string { return e.text; },
                    },
                    detail());
}

std::string UsbError::text() const {
  return std::visit(
      Overloaded{
          [](const NotConnected&) -> std::string { return "no USB logger connected"; },
          [](const NoDeviceInSlot& e) { return fmt::format("no device in slot {}", e.slot); },
          [](const Open& e) { return fmt::format("cannot open USB device: {}", e.message); },
          [](const Transfer& e) {
            // The width of 4 in {:#04x} includes the "0x", so endpoint 2 prints as 0x02. A
            // time-out on the reply endpoint reads "USB transfer on endpoint 0x82 failed: timed
            // out".
            return fmt::format("USB transfer on endpoint {:#04x} failed: {}", e.endpoint, e.error.text());
          },
          [](const ReplyLength& e) {
            return fmt::format("command {:#04x}: reply has {} bytes, expected {}", e.code, e.received, e.expected);
          },
          [](const Sequence& e) {
            return fmt::format("command {:#04x}: reply sequence {} does not match request {}", e.code, e.got, e.sent);
          },
          [](const EchoMismatch& e) {
            return fmt::format("command {:#04x}: reply echoes command {:#04x}", e.code, e.echoed);
          },
          [](const Checksum& e) {
            return fmt::format("command {:#04x}: reply checksum {:#04x}, computed {:#04x}", e.code, e.stored,
                               e.computed);
          },
          [](const LengthField& e) {
            return fmt::format("command {:#04x}: reply length field {} but {} bytes received", e.code, e.field,
                               e.received);
          },
          [](const DeviceStatus& e) { return fmt::format("command {:#04x}: device status {}", e.code, e.status); },
          [](const LiveNotReady&) -> std::string { return "live data frame not ready"; },
          [](const SdStalled& e) {
            return fmt::format("SD stream stalled after {} of {} bytes", e.received, e.total);
          },
          [](const TooLong& e) { return fmt::format("{} is {} bytes; the limit is {}", e.what, e.size, e.limit); },
          [](const InvalidArgument& e) { return fmt::format("invalid argument: {}", e.message); },
          [](const Io& e) { return fmt::format("I/O error: {}", e.error.message()); },
      },
      detail());
}

std::string fmt_usb_error(const UsbError& error) { return error.text(); }

}  // namespace kvusb::error
