#pragma once
// The one error of every logger link operation, whatever the transport: a
// USB failure is carried whole, the network transport and the link's own
// operations add theirs. Its text is what users read in catalogue, download
// and report messages, so the texts are fixed; numbers are decimal and
// durations compact (4s, 1.5s, 800ms).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "kolven_link/sentence.hpp"
#include "kvusb/error.hpp"

namespace kolven_link::error {

using Duration = std::chrono::nanoseconds;

namespace detail {

struct LinkErrorKinds {
  struct Usb {
    kvusb::UsbError error;
    bool operator==(const Usb&) const = default;
  };
  struct Io {
    std::error_code error;
    bool operator==(const Io&) const = default;
  };
  struct Resolve {
    std::string host;
    bool operator==(const Resolve&) const = default;
  };
  // `address` is "ip:port", an IPv6 address in square brackets.
  struct ConnectTimeout {
    Duration wait{};
    std::string address;
    bool operator==(const ConnectTimeout&) const = default;
  };
  struct NoReply {
    std::uint16_t code = 0;
    Duration wait{};
    bool operator==(const NoReply&) const = default;
  };
  struct ReplyLength {
    std::uint16_t code = 0;
    std::uint64_t expected = 0;
    std::uint64_t received = 0;
    bool operator==(const ReplyLength&) const = default;
  };
  struct EchoMismatch {
    std::uint16_t code = 0;
    std::uint16_t echoed = 0;
    bool operator==(const EchoMismatch&) const = default;
  };
  struct ConnectionDropped {
    std::string message;
    bool operator==(const ConnectionDropped&) const = default;
  };
  struct SdTransferEnded {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::string_view reason;
    bool operator==(const SdTransferEnded&) const = default;
  };
  struct Locked {
    bool operator==(const Locked&) const = default;
  };
  struct NoReconnect {
    Duration wait{};
    bool operator==(const NoReconnect&) const = default;
  };
  struct Mdns {
    std::string message;
    bool operator==(const Mdns&) const = default;
  };
  struct InvalidArgument {
    std::string_view message;
    bool operator==(const InvalidArgument&) const = default;
  };
  // `operation` is the operation's name text ("the hardware page").
  struct NotAvailable {
    std::string_view operation;
    bool operator==(const NotAvailable&) const = default;
  };
  // A log count that no card of the logger's size could hold (or that a
  // count reply cannot mean): answered in a well-formed reply, yet not
  // believed, so that not every index is asked for.
  struct ImpossibleCount {
    std::uint64_t count = 0;
    std::uint64_t limit = 0;
    bool operator==(const ImpossibleCount&) const = default;
  };
  bool operator==(const LinkErrorKinds&) const = default;
};

using LinkErrorVariant =
    std::variant<LinkErrorKinds::Usb, LinkErrorKinds::Io, LinkErrorKinds::Resolve, LinkErrorKinds::ConnectTimeout,
                 LinkErrorKinds::NoReply, LinkErrorKinds::ReplyLength, LinkErrorKinds::EchoMismatch,
                 LinkErrorKinds::ConnectionDropped, LinkErrorKinds::SdTransferEnded, LinkErrorKinds::Locked,
                 LinkErrorKinds::NoReconnect, LinkErrorKinds::Mdns, LinkErrorKinds::InvalidArgument,
                 LinkErrorKinds::NotAvailable, LinkErrorKinds::ImpossibleCount>;

}  // namespace detail

class LinkError : public detail::LinkErrorKinds, public kvusb::error::detail::VariantError<detail::LinkErrorVariant> {
 public:
  using VariantError::VariantError;
  // A USB failure is carried whole; an operating-system error becomes Io.
  LinkError(kvusb::UsbError error) : VariantError(Usb{std::move(error)}) {}  // NOLINT: implicit on purpose
  LinkError(std::error_code error) : VariantError(Io{error}) {}              // NOLINT: implicit on purpose

  // The text users read.
  std::string text() const;

  // The USB error inside, if this is one.
  const kvusb::UsbError* usb() const;
  // Whether the failure is about the connection itself (the logger is gone,
  // cannot be reached or stopped answering) rather than about one request.
  bool concerns_connection() const;

  bool operator==(const LinkError&) const = default;
};

// The text of a LinkError, under the name the console calls.
std::string fmt_link_error(const LinkError& error);

// The name of a logger command ("read log count"), empty for a code that
// has none.
std::string_view command_name(std::uint16_t code);

// The error as a sentence: its fixed text, and for a reply the program
// could not make sense of (a wrong echo, length, sequence or checksum, an
// impossible count) the same in plain words that say what was not read.
Sentence sentence(const LinkError& error);

// 4s, 1.5s, 120s, 800ms, 2.5µs, 40ns: the unit that keeps the value at 1 or
// more, the fraction only when there is one, without trailing zeros.
std::string compact_duration(Duration d);

}  // namespace kolven_link::error

namespace kolven_link {
using error::LinkError;
}  // namespace kolven_link
