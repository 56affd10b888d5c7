#pragma once
// LoggerLink over USB: each operation is one or a few command exchanges of
// kvusb on the shared UsbLogger, the SD card read is the sector stream of
// endpoint 0x83. Partition-aware commands are used only when both link
// flags are nonzero.

#include <memory>

#include "kolven_link/link.hpp"
#include "kvusb/logger.hpp"

namespace kolven_link::usb_ops {

// Size limit of configuration and firmware images and of the read-back
// configuration.
inline constexpr std::uint32_t kImageLimit = 524288;
inline constexpr std::size_t kMaxPartitionTable = 255;
// Longest single read of the SD sector stream.
inline constexpr std::size_t kSdReadChunk = 32768;
// A stream read never waits longer than this, so a stop is noticed quickly.
inline constexpr Millis kSdReadSlice{250};
inline constexpr int kSdMaxEmptyReads = 10;

class UsbLink : public LoggerLink {
 public:
  explicit UsbLink(std::shared_ptr<kvusb::UsbLogger> logger, Sleeper sleeper = real_sleeper());

  kvusb::UsbLogger& logger() const { return *logger_; }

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
  Result<std::optional<std::uint16_t>> update_firmware(std::span<const std::uint8_t> image, const Progress& progress) override;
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
  bool partition_mode() const;

  std::shared_ptr<kvusb::UsbLogger> logger_;
};

}  // namespace kolven_link::usb_ops
