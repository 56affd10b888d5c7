#include "kolven_link/error.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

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
          [](const ImpossibleCount& e) {
            return fmt::format("log count {} is more than the card can hold ({} at most)", e.count, e.limit);
          },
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

std::string_view command_name(std::uint16_t code) {
  switch (code) {
    case 0x02: return "read firmware version";
    case 0x07: return "firmware update start";
    case 0x08: return "firmware update data chunk";
    case 0x09: return "firmware update finish";
    case 0x0a: return "read configuration information";
    case 0x0b: return "configuration upload start";
    case 0x0c: return "configuration upload data chunk";
    case 0x0d: return "configuration upload finish";
    case 0x0e: return "format card without partition table";
    case 0x0f: return "read log count";
    case 0x10: return "read log information";
    case 0x11: return "read clock";
    case 0x12: return "set clock";
    case 0x13: return "start SD sector stream";
    case 0x14: return "stop the running operation";
    case 0x15: return "read identity page";
    case 0x19: return "start live data";
    case 0x1a: return "stop live data";
    case 0x1b: return "read card information";
    case 0x1c: return "configuration read-back chunk";
    case 0x22: return "read hardware page";
    case 0x23: return "read page";
    case 0x25: return "read log count on a partition";
    case 0x26: return "read log information on a partition";
    case 0x27: return "read status record";
    case 0x28: return "format card with partition table";
    case 0x29: return "read unlock challenge";
    case 0x2a: return "send unlock response";
    case 0x2b: return "read lock state";
    case 0x2e: return "read microcontroller type";
    default: return {};
  }
}

namespace {

// The command of a reply that was received but could not be taken.
std::optional<std::uint16_t> refused_reply_code(const LinkError& error) {
  if (const auto* e = error.get<LinkError::EchoMismatch>()) return e->code;
  if (const auto* e = error.get<LinkError::ReplyLength>()) return e->code;
  const kvusb::UsbError* usb = error.usb();
  if (!usb) return std::nullopt;
  if (const auto* e = usb->get<kvusb::UsbError::EchoMismatch>()) return e->code;
  if (const auto* e = usb->get<kvusb::UsbError::ReplyLength>()) return e->code;
  if (const auto* e = usb->get<kvusb::UsbError::Sequence>()) return e->code;
  if (const auto* e = usb->get<kvusb::UsbError::Checksum>()) return e->code;
  if (const auto* e = usb->get<kvusb::UsbError::LengthField>()) return e->code;
  return std::nullopt;
}

}  // namespace

Sentence sentence(const LinkError& error) {
  if (const auto* e = error.get<LinkError::ImpossibleCount>()) {
    return Sentence::given(
        error.text(),
        Sentence::trf("the logger reported {} logs, more than its card can hold ({} at most), so the log list was not "
                      "read",
                      e->count, e->limit));
  }
  const auto code = refused_reply_code(error);
  if (!code) return Sentence::given(error.text());
  const std::string_view name = command_name(*code);
  Sentence command = name.empty() ? Sentence::trf("command {}", *code) : Sentence::given(std::string(name));
  // A reply to a read brings the thing read: none of it was taken.
  const bool read = name.starts_with("read ");
  return Sentence::given(error.text(),
                         read ? Sentence::trf("the logger's reply to \"{}\" was not understood, so nothing was read",
                                              std::move(command))
                              : Sentence::trf("the logger's reply to \"{}\" was not understood", std::move(command)));
}

}  // namespace kolven_link::error
