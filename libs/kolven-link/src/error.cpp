#include "kolven_link/error.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace kolven_link::error {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// whole.fraction in a unit of `unit` nanoseconds, the fraction without
// trailing zeros.
std::string in_unit(std::uint64_t ns, std::uint64_t unit, int digits, std::string_view suffix) {
  const std::uint64_t whole = ns / unit;
  std::uint64_t frac = ns % unit;
  if (frac == 0) return fmt::format("{}{}", whole, suffix);
  std::string f = fmt::format("{:0{}}", frac, digits);
  while (!f.empty() && f.back() == '0') f.pop_back();
  return fmt::format("{}.{}{}", whole, f, suffix);
}

}  // namespace

std::string compact_duration(Duration d) {
  const auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  if (ns >= 1'000'000'000) return in_unit(ns, 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return in_unit(ns, 1'000'000, 6, "ms");
  if (ns >= 1'000) return in_unit(ns, 1'000, 3, "\u00b5s");
  return fmt::format("{}ns", ns);
}

std::string LinkError::text() const {
  return std::visit(
      Overload{
          [](const Usb& e) { return e.error.text(); },
          [](const Io& e) { return fmt::format("I/O error: {}", e.error.message()); },
          [](const Resolve& e) { return fmt::format("cannot resolve {}", e.host); },
          [](const ConnectTimeout& e) {
            return fmt::format("connecting to {} timed out after {}", e.address, compact_duration(e.wait));
          },
          [](const NoReply& e) { return fmt::format("command {}: no reply within {}", e.code, compact_duration(e.wait)); },
          [](const ReplyLength& e) {
            return fmt::format("command {}: reply has {} bytes, expected {}", e.code, e.received, e.expected);
          },
          [](const EchoMismatch& e) { return fmt::format("command {}: reply echoes command {}", e.code, e.echoed); },
          [](const ConnectionDropped& e) { return fmt::format("connection dropped: {}", e.message); },
          [](const SdTransferEnded& e) {
            return fmt::format("SD transfer ended after {} of {} bytes: {}", e.received, e.total, e.reason);
          },
          [](const Locked&) { return std::string("device is locked"); },
          [](const NoReconnect& e) {
            return fmt::format("logger did not reconnect within {} after reflash", compact_duration(e.wait));
          },
          [](const Mdns& e) { return fmt::format("mDNS: {}", e.message); },
          [](const InvalidArgument& e) { return fmt::format("invalid argument: {}", e.message); },
          [](const NotAvailable& e) { return fmt::format("{} is not available over this connection", e.operation); },
      },
      detail());
}

const kvusb::UsbError* LinkError::usb() const {
  const auto* u = get<Usb>();
  return u ? &u->error : nullptr;
}

bool LinkError::concerns_connection() const {
  if (const auto* u = usb()) {
    return u->is<kvusb::UsbError::NotConnected>() || u->is<kvusb::UsbError::Open>() ||
           u->is<kvusb::UsbError::Transfer>();
  }
  return is<Io>() || is<Resolve>() || is<ConnectTimeout>() || is<NoReply>() || is<ConnectionDropped>();
}

std::string fmt_link_error(const LinkError& error) { return error.text(); }

}  // namespace kolven_link::error
