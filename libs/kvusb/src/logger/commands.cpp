#include "kvusb/logger/commands.hpp"

#include <algorithm>
#include <vector>

#include "kvusb/frame.hpp"
#include "kvusb/usb.hpp"
#include "little_endian.hpp"

namespace kvusb::logger {

namespace {

namespace cmd = frame::commands;

std::expected<Reply, UsbError> run(UsbLogger& logger, const frame::Command& c, std::span<const std::uint8_t> payload,
                                   std::uint64_t min_reply) {
  const auto [send, reply] = class_timeouts(logger.settings(), c.spec);
  return transact(logger, c.spec, payload, min_reply, send, reply);
}

std::expected<Reply, UsbError> run(UsbLogger& logger, const frame::Command& c,
                                   std::span<const std::uint8_t> payload = {}) {
  return run(logger, c, payload, c.min_reply);
}

// The decoded record of a reply, or the exchange's error.
template <class F>
auto decoded(std::expected<Reply, UsbError> r, F decode) -> std::expected<decltype(decode(r->bytes)), UsbError> {
  if (!r) return std::unexpected(r.error());
  return decode(r->bytes);
}

using detail::le_at;

constexpr std::uint8_t kLegacySerialShort[] = {0x04, 0xbc, 0x02, 0xbc};
constexpr std::uint8_t kLegacySerialLong[] = {0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0xbc, 0x02, 0xbe};
constexpr Millis kLegacyWriteTimeout{500};
constexpr Millis kLegacyReadTimeout{5000};
constexpr std::size_t kLegacyReadSize = 20;
constexpr std::size_t kLegacyMinAnswer = 19;

// The legacy serial request goes out without a frame; it shares the
// exchange lock but draws no sequence number and checks nothing.
std::expected<types::SerialRecord, UsbError> raw_serial_exchange(UsbLogger& logger,
                                                                  std::span<const std::uint8_t> request) {
  std::vector<std::uint8_t> answer;
  {
    auto lock = logger.lock_exchange();
    auto& pipe = logger.pipe();
    pipe.abort_in(usb::kReplyIn);
    auto written = pipe.write(usb::kCommandOut, request, kLegacyWriteTimeout);
    if (!written) return std::unexpected(UsbError::Transfer{usb::kCommandOut, written.error()});
    if (*written != request.size()) {
      return std::unexpected(UsbError::Transfer{usb::kCommandOut, TransferError::Other{"short write"}});
    }
    auto read = pipe.read(usb::kReplyIn, kLegacyReadSize, kLegacyReadTimeout);
    if (!read) return std::unexpected(UsbError::Transfer{usb::kReplyIn, read.error()});
    answer = std::move(*read);
  }
  if (answer.size() < kLegacyMinAnswer) {
    return std::unexpected(UsbError::ReplyLength{0, std::nullopt, kLegacyMinAnswer, answer.size()});
  }
  return types::SerialRecord{le_at(answer, 9, 8), static_cast<std::uint16_t>(le_at(answer, 17, 2))};
}

}  // namespace

std::expected<types::FirmwareVersion, UsbError> read_firmware_version(UsbLogger& logger) {
  return decoded(run(logger, cmd::kReadFirmwareVersion), types::parse_firmware_version);
}

std::expected<types::ConfigInfo, UsbError> read_config_info(UsbLogger& logger) {
  return decoded(run(logger, cmd::kReadConfigInfo), types::parse_config_info);
}

std::expected<types::StatusRecord, UsbError> read_status_record(UsbLogger& logger) {
  return decoded(run(logger, cmd::kReadStatus), types::parse_status_record);
}

std::expected<types::IdentityPage, UsbError> read_identity_page(UsbLogger& logger) {
  return decoded(run(logger, cmd::kReadIdentityPage), types::parse_identity_page);
}

std::expected<std::array<std::uint8_t, 64>, UsbError> read_page(UsbLogger& logger, std::uint8_t page) {
  const std::uint8_t payload[] = {page};
  auto r = run(logger, cmd::kReadPage, payload);
  if (!r) return std::unexpected(r.error());
  const std::uint16_t code = cmd::kReadPage.spec.code;
  // The decision goes by what really came, not by the padded length.
  if (r->received == 8) return std::unexpected(UsbError::DeviceStatus{code, r->bytes[5]});
  if (r->received < 69) return std::unexpected(UsbError::ReplyLength{code, r->bytes[5], 69, r->received});
  std::array<std::uint8_t, 64> out{};
  std::copy_n(r->bytes.begin() + 5, 64, out.begin());
  return out;
}

std::expected<types::SerialRecord, UsbError> read_serial_record(UsbLogger& logger, std::uint8_t protocol_level) {
  switch (protocol_level) {
    case 0:
      return raw_serial_exchange(logger, kLegacySerialLong);
    case 1:
    case 2:
      return raw_serial_exchange(logger, kLegacySerialShort);
    default:
      return decoded(run(logger, cmd::kReadIdentityPage, {}, cmd::kSerialRecordMinReply),
                     [](std::span<const std::uint8_t> b) {
                       return types::SerialRecord{le_at(b, 5, 8), static_cast<std::uint16_t>(le_at(b, 13, 2))};
                     });
  }
}

}  // namespace kvusb::logger
