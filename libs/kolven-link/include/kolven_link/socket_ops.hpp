#pragma once
// LoggerLink over TCP: each operation is one or a few exchanges of the
// socket transport, a check that the reply is long enough, and the decoding
// of fixed reply offsets (the same layouts as over USB; no sequence number
// or checksum is checked).

#include <memory>

#include "kolven_link/link.hpp"
#include "kolven_link/socket.hpp"

namespace kolven_link::socket {

// Largest payload of a raw or file command.
inline constexpr std::size_t kMaxFileCommand = 0x7fff;
inline constexpr std::size_t kUploadChunk = 490;
inline constexpr std::uint32_t kConfigLimit = 0x80000;

// The network forms of the two page reads, for callers holding only the
// connection state.
Result<std::array<std::uint8_t, 64>> read_page(SocketLogger& s, std::uint8_t page);
Result<IdentityPage> read_identity_page(SocketLogger& s);

class TcpLink : public LoggerLink {
 public:
  explicit TcpLink(std::shared_ptr<SocketLogger> logger, Sleeper sleeper = real_sleeper());

  SocketLogger& logger() const { return *logger_; }
  const std::shared_ptr<SocketLogger>& shared_logger() const { return logger_; }

  bool is_network() const override;
  Result<FirmwareVersion> read_firmware_version() override;
  bool is_connected() override;
  std::optional<std::string> usb_serial_number() override;
  Result<bool> read_lock_state() override;
  Result<UnlockChallenge> read_unlock_challenge() override;
  Result<bool> send_unlock_response(std::span<const std::uint8_t> response) override;
  Result<void> key_command(const std::array<std::uint8_t, 16>& bytes) override;
  Result<std::optional<StatusRecord>> read_status() override;
  Result<CardInfo> read_card_info() override;
  Result<std::uint8_t> read_micro_type() override;
  Result<std::array<std::uint8_t, 64>> read_page(std::uint8_t page) override;
  Result<IdentityPage> read_identity_page() override;
  Result<std::uint16_t> read_log_count(std::uint8_t partition) override;
  Result<LogInfo> read_log_info(std::uint8_t partition, std::uint16_t index) override;
  Result<std::optional<std::pair<std::uint16_t, LogInfo>>> read_last_log(std::uint8_t partition,
                                                                        Millis budget) override;
  std::expected<modem::ModemInfo, std::string> identify_modem(const TextSink& progress) override;
  Result<std::uint16_t> format_card(std::uint16_t argument, std::span<const std::uint8_t> table) override;
  Result<std::uint32_t> read_clock() override;
  Result<void> set_clock(std::uint32_t seconds) override;
  Result<ConfigInfo> read_config_info() override;
  Result<ConfigInfo> read_active_config(const ByteSink& sink) override;
  Result<std::uint16_t> send_config(std::span<const std::uint8_t> image, const Progress& progress) override;
  // Defined with the network firmware update (module wifi).
  Result<std::optional<std::uint16_t>> update_firmware(std::span<const std::uint8_t> image,
                                                       const Progress& progress) override;
  Result<SdReadResult> read_sd_sectors(const std::filesystem::path& destination, std::uint32_t first,
                                       std::uint32_t last, const Progress& progress) override;
  Result<void> stop_operation() override;
  bool download_reconnected() override;
  Result<std::shared_ptr<live::LiveSession>> start_live(std::uint8_t mode) override;
  Result<bool> raw_command(std::span<const std::uint8_t> bytes) override;
  Result<bool> file_command(std::string_view name, std::span<const std::uint8_t> bytes) override;
  Result<std::array<std::uint8_t, 128>> read_hardware_page() override;
  Result<std::array<std::uint8_t, 10>> get_diag_info() override;
  Result<void> diag_mode_stop() override;

 private:
  Result<std::pair<ConfigInfo, Bytes>> read_config_image();

  std::shared_ptr<SocketLogger> logger_;
};

}  // namespace kolven_link::socket
