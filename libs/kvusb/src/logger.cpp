#include "kvusb/logger.hpp"

#include <algorithm>
#include <optional>

#include "little_endian.hpp"

namespace kvusb::logger {

namespace {

using detail::le16;

Millis time_left(const platform::Clock& clock, platform::Clock::time_point deadline) {
  const auto left = deadline - clock.now();
  if (left <= platform::Clock::duration::zero()) return Millis{0};
  return std::chrono::ceil<Millis>(left);
}

// The checks of a reply that was taken, in their fixed order; they run after
// the exchange lock is released.
std::expected<Reply, UsbError> check_reply(const UsbSettings& settings, const frame::CommandSpec& spec,
                                           std::size_t min_reply, std::vector<std::uint8_t> reply) {
  const std::size_t m = reply.size();
  const std::uint16_t code = spec.code;
  if (m == 0) return std::unexpected(UsbError::ReplyLength{code, std::nullopt, min_reply, 0});
  if (spec.echo_check) {
    if (m < 4) return std::unexpected(UsbError::EchoMismatch{code, 0});
    if (reply[3] != (code & 0xff)) {
      const std::uint16_t echoed = m == 4 ? reply[3] : le16(reply, 3);
      return std::unexpected(UsbError::EchoMismatch{code, echoed});
    }
  }
  if (settings.check_echo_word) {
    if (m < 5) return std::unexpected(UsbError::EchoMismatch{code, 0});
    if (le16(reply, 3) != code) return std::unexpected(UsbError::EchoMismatch{code, le16(reply, 3)});
  }
  const std::size_t minimum =
      settings.strict_length ? std::max<std::size_t>(spec.reply_len, min_reply) : min_reply;
  if (m < minimum) {
    std::optional<std::uint8_t> status;
    if (m >= 6) status = reply[5];
    return std::unexpected(UsbError::ReplyLength{code, status, minimum, m});
  }
  if (settings.check_length_field) {
    const std::uint16_t field = m < 3 ? 0 : le16(reply, 1);
    if (m != field) return std::unexpected(UsbError::LengthField{code, field, m});
  }
  if (settings.check_checksum) {
    const auto sums = frame::frame_checksum(reply);
    if (!sums) return std::unexpected(UsbError::ReplyLength{code, std::nullopt, 6, m});
    if (sums->stored != sums->computed) {
      return std::unexpected(UsbError::Checksum{sums->computed, sums->stored, code});
    }
  }
  if (m < spec.reply_len) reply.resize(spec.reply_len, 0);
  return Reply{std::move(reply), m};
}

}  // namespace

UsbLogger::UsbLogger(std::shared_ptr<usb::UsbPipe> pipe, UsbSettings settings)
    : settings_(settings), pipe_(std::move(pipe)) {}

void UsbLogger::forget_old(platform::Clock::time_point now) {
  // Entries stamped in the future (a clock that was set back) stay.
  std::erase_if(abandoned_, [&](const Abandoned& a) { return now >= a.at && now - a.at >= kAbandonedWindow; });
}

void UsbLogger::note_abandoned(std::uint8_t sequence) {
  const auto now = clock().now();
  std::erase_if(abandoned_, [&](const Abandoned& a) { return a.sequence == sequence; });
  forget_old(now);
  while (abandoned_.size() >= kMaxAbandoned) abandoned_.pop_front();
  abandoned_.push_back({sequence, now});
}

bool UsbLogger::is_abandoned(std::uint8_t sequence) {
  forget_old(clock().now());
  return std::ranges::any_of(abandoned_, [&](const Abandoned& a) { return a.sequence == sequence; });
}

std::pair<Millis, Millis> class_timeouts(const UsbSettings& settings, const frame::CommandSpec& spec) {
  const Millis own{spec.timeout_ms};
  switch (spec.mode) {
    case 2:
      return {settings.command_timeout, settings.command_timeout};
    case 3:
      return {settings.command_timeout, settings.long_reply_timeout};
    case 4:
      return {settings.very_long_timeout, settings.very_long_timeout};
    default:
      return {own, own};
  }
}

std::expected<void, UsbError> send_request(UsbLogger& logger, std::uint8_t sequence,
                                           std::span<const std::uint8_t> request, Millis timeout) {
  auto written = logger.pipe().write(usb::kCommandOut, request, timeout);
  if (!written) {
    logger.note_abandoned(sequence);
    return std::unexpected(UsbError::Transfer{usb::kCommandOut, written.error()});
  }
  if (*written != request.size()) {
    logger.note_abandoned(sequence);
    return std::unexpected(UsbError::Transfer{usb::kCommandOut, TransferError::Other{"short write"}});
  }
  return {};
}

std::expected<Reply, UsbError> transact(UsbLogger& logger, const frame::CommandSpec& spec,
                                        std::span<const std::uint8_t> payload, std::size_t min_reply,
                                        Millis send_timeout, Millis reply_timeout) {
  auto& pipe = logger.pipe();
  const auto& clock = logger.clock();
  const auto& settings = logger.settings();
  std::vector<std::uint8_t> taken;
  {
    auto lock = logger.lock_exchange();
    const std::uint8_t s = logger.take_sequence();
    const auto request = frame::build_frame(s, spec.code, payload);

    // A read another user left waiting on the reply endpoint would take our
    // reply; end it first.
    if (spec.mode <= 1) pipe.abort_in(usb::kReplyIn);

    if (auto sent = send_request(logger, s, request, send_timeout); !sent) return std::unexpected(sent.error());

    const auto deadline = clock.now() + reply_timeout;
    const std::size_t read_size = std::max<std::size_t>(spec.reply_len, min_reply);
    const bool by_sequence = spec.resync || settings.resync_all;
    std::optional<std::uint8_t> skipped;
    bool have_reply = false;
    for (int reads = 0; reads < kMaxReplyReads; ++reads) {
      if (reads > 0 && clock.now() >= deadline) break;
      auto r = pipe.read(usb::kReplyIn, read_size, time_left(clock, deadline));
      if (!r) {
        logger.note_abandoned(s);
        if (r.error().is<TransferError::TimedOut>() && skipped) {
          return std::unexpected(UsbError::Sequence{s, *skipped, spec.code});
        }
        return std::unexpected(UsbError::Transfer{usb::kReplyIn, r.error()});
      }
      if (r->empty()) continue;
      const std::uint8_t got = (*r)[0];
      if (got == s) {
        taken = std::move(*r);
        have_reply = true;
        break;
      }
      if (by_sequence || logger.is_abandoned(got)) {
        // A late answer to an exchange given up earlier.
        skipped = got;
        continue;
      }
      // Loggers that do not echo the sequence number are served this way.
      taken = std::move(*r);
      have_reply = true;
      break;
    }
    if (!have_reply) {
      logger.note_abandoned(s);
      if (skipped) return std::unexpected(UsbError::Sequence{s, *skipped, spec.code});
    }
  }
  return check_reply(settings, spec, min_reply, std::move(taken));
}

}  // namespace kvusb::logger
