#pragma once
// The two error types of the USB transport: TransferError is the outcome of
// one failed bulk transfer, UsbError the error of every USB operation (a
// transfer error is wrapped with its endpoint, replies that fail their checks
// get their own variants). Both are plain values with the user's text.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace kvusb::error {

namespace detail {

// A value holding one of an error's variants, with the accessors both error
// types share. It converts implicitly from any variant, so
// `std::unexpected(UsbError::NotConnected{})` converts to every result.
template <class Detail>
class VariantError {
 public:
  template <class T>
    requires std::is_constructible_v<Detail, T &&> && (!std::is_base_of_v<VariantError, std::remove_cvref_t<T>>)
  VariantError(T&& detail) : detail_(std::forward<T>(detail)) {}  // NOLINT: implicit on purpose

  const Detail& detail() const { return detail_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(detail_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&detail_);
  }

  bool operator==(const VariantError&) const = default;

 private:
  Detail detail_;
};

struct TransferErrorKinds {
  struct NotPresent {
    bool operator==(const NotPresent&) const = default;
  };
  struct TimedOut {
    bool operator==(const TimedOut&) const = default;
  };
  struct Aborted {
    bool operator==(const Aborted&) const = default;
  };
  // The device went away; the pipe sets its gone flag when it sees this.
  struct Disconnected {
    bool operator==(const Disconnected&) const = default;
  };
  struct Stalled {
    bool operator==(const Stalled&) const = default;
  };
  struct Other {
    std::string text;
    bool operator==(const Other&) const = default;
  };
  bool operator==(const TransferErrorKinds&) const = default;
};

}  // namespace detail

class TransferError
    : public detail::TransferErrorKinds,
      public detail::VariantError<std::variant<detail::TransferErrorKinds::NotPresent,
                                               detail::TransferErrorKinds::TimedOut,
                                               detail::TransferErrorKinds::Aborted,
                                               detail::TransferErrorKinds::Disconnected,
                                               detail::TransferErrorKinds::Stalled, detail::TransferErrorKinds::Other>> {
 public:
  using VariantError::VariantError;

  std::string text() const;

  bool operator==(const TransferError&) const = default;
};

namespace detail {

struct UsbErrorKinds {
  struct NotConnected {
    bool operator==(const NotConnected&) const = default;
  };
  struct NoDeviceInSlot {
    std::uint32_t slot = 0;
    bool operator==(const NoDeviceInSlot&) const = default;
  };
  struct Open {
    std::string message;
    bool operator==(const Open&) const = default;
  };
  struct Transfer {
    std::uint8_t endpoint = 0;
    TransferError error = TransferError::Other{};
    bool operator==(const Transfer&) const = default;
  };
  // `status` is byte 5 of a short reply that still held one (the logger's
  // status byte), kept for callers that explain refusals.
  struct ReplyLength {
    std::uint16_t code = 0;
    std::optional<std::uint8_t> status;
    std::uint64_t expected = 0;
    std::uint64_t received = 0;
    bool operator==(const ReplyLength&) const = default;
  };
  struct Sequence {
    std::uint8_t sent = 0;
    std::uint8_t got = 0;
    std::uint16_t code = 0;
    bool operator==(const Sequence&) const = default;
  };
  struct EchoMismatch {
    std::uint16_t code = 0;
    std::uint16_t echoed = 0;
    bool operator==(const EchoMismatch&) const = default;
  };
  struct Checksum {
    std::uint8_t computed = 0;
    std::uint8_t stored = 0;
    std::uint16_t code = 0;
    bool operator==(const Checksum&) const = default;
  };
  struct LengthField {
    std::uint16_t code = 0;
    std::uint16_t field = 0;
    std::uint64_t received = 0;
    bool operator==(const LengthField&) const = default;
  };
  struct DeviceStatus {
    std::uint16_t code = 0;
    std::uint16_t status = 0;
    bool operator==(const DeviceStatus&) const = default;
  };
  struct LiveNotReady {
    bool operator==(const LiveNotReady&) const = default;
  };
  struct SdStalled {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    bool operator==(const SdStalled&) const = default;
  };
  struct TooLong {
    std::string what;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
    bool operator==(const TooLong&) const = default;
  };
  struct InvalidArgument {
    std::string message;
    bool operator==(const InvalidArgument&) const = default;
  };
  struct Io {
    std::error_code error;
    bool operator==(const Io&) const = default;
  };

  bool operator==(const UsbErrorKinds&) const = default;
};

}  // namespace detail

class UsbError : public detail::UsbErrorKinds, public detail::VariantError<std::variant<detail::UsbErrorKinds::NotConnected, detail::UsbErrorKinds::NoDeviceInSlot, detail::UsbErrorKinds::Open, detail::UsbErrorKinds::Transfer, detail::UsbErrorKinds::ReplyLength, detail::UsbErrorKinds::Sequence, detail::UsbErrorKinds::EchoMismatch, detail::UsbErrorKinds::Checksum, detail::UsbErrorKinds::LengthField, detail::UsbErrorKinds::DeviceStatus, detail::UsbErrorKinds::LiveNotReady, detail::UsbErrorKinds::SdStalled, detail::UsbErrorKinds::TooLong, detail::UsbErrorKinds::InvalidArgument, detail::UsbErrorKinds::Io>> {
 public:
  using VariantError::VariantError;

  // The message shown to the user.
  std::string text() const;

  bool operator==(const UsbError&) const = default;
};

// The text of a UsbError, under the name the console's callers use.
std::string fmt_usb_error(const UsbError& error);

}  // namespace kvusb::error

namespace kvusb {
using error::TransferError;
using error::UsbError;
}  // namespace kvusb
