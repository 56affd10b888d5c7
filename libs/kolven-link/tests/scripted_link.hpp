#pragma once
// A LoggerLink that forwards every operation to another link, except the
// catalogue questions a test wants to answer itself (a failed status read,
// a log entry that fails once, a count of 0).

#include <functional>
#include <optional>

#include "kolven_link/link.hpp"

namespace kolven_link::testing {

class ScriptedLink : public LoggerLink {
 public:
  explicit ScriptedLink(LoggerLink& inner) : inner_(inner) {}

  // Each hook answers instead of the inner link when it gives a value.
  std::function<std::optional<Result<std::optional<StatusRecord>>>()> on_status;
  std::function<std::optional<Result<std::uint16_t>>(std::uint8_t)> on_log_count;
  std::function<std::optional<Result<LogInfo>>(std::uint8_t, std::uint16_t)> on_log_info;
  std::function<std::optional<Result<CardInfo>>()> on_card_info;
  // Called after each SD read with the file and the read's number (0, 1, ...).
  std::function<void(const std::filesystem::path&, int)> after_sd_read;
  int log_info_calls = 0;
  int sd_reads = 0;

  bool is_network() const override { return inner_.is_network(); }
  Result<FirmwareVersion> read_firmware_version() override { return inner_.read_firmware_version(); }
  bool is_connected() override { return inner_.is_connected(); }
  std::optional<std::string> usb_serial_number() override { return inner_.usb_serial_number(); }
  Result<bool> read_lock_state() override { return inner_.read_lock_state(); }
  Result<UnlockChallenge> read_unlock_challenge() override { return inner_.read_unlock_challenge(); }
  Result<bool> send_unlock_response(std::span<const std::uint8_t> r) override { return inner_.send_unlock_response(r); }
  Result<void> key_command(const std::array<std::uint8_t, 16>& b) override { return inner_.key_command(b); }
  Result<std::optional<StatusRecord>> read_status() override {
    if (on_status) {
      if (auto r = on_status()) return *r;
    }
    return inner_.read_status();
  }
  Result<CardInfo> read_card_info() override {
    if (on_card_info) {
      if (auto r = on_card_info()) return *r;
    }
    return inner_.read_card_info();
  }
  Result<std::uint8_t> read_micro_type() override { return inner_.read_micro_type(); }
  Result<std::array<std::uint8_t, 64>> read_page(std::uint8_t p) override { return inner_.read_page(p); }
  Result<IdentityPage> read_identity_page() override { return inner_.read_identity_page(); }
  Result<std::uint16_t> read_log_count(std::uint8_t p) override {
    if (on_log_count) {
      if (auto r = on_log_count(p)) return *r;
    }
    return inner_.read_log_count(p);
  }
  Result<LogInfo> read_log_info(std::uint8_t p, std::uint16_t i) override {
    ++log_info_calls;
    if (on_log_info) {
      if (auto r = on_log_info(p, i)) return *r;
    }
    return inner_.read_log_info(p, i);
  }
  Result<std::optional<std::pair<std::uint16_t, LogInfo>>> read_last_log(std::uint8_t p, Millis b) override {
    return inner_.read_last_log(p, b);
  }
  std::expected<modem::ModemInfo, std::string> identify_modem(const TextSink& s) override {
    return inner_.identify_modem(s);
  }
  Result<std::uint16_t> format_card(std::uint16_t a, std::span<const std::uint8_t> t) override {
    return inner_.format_card(a, t);
  }
  Result<std::uint32_t> read_clock() override { return inner_.read_clock(); }
  Result<void> set_clock(std::uint32_t s) override { return inner_.set_clock(s); }
  Result<ConfigInfo> read_config_info() override { return inner_.read_config_info(); }
  Result<ConfigInfo> read_active_config(const ByteSink& s) override { return inner_.read_active_config(s); }
  Result<std::uint16_t> send_config(std::span<const std::uint8_t> i, const Progress& p) override {
    return inner_.send_config(i, p);
  }
  Result<std::optional<std::uint16_t>> update_firmware(std::span<const std::uint8_t> i, const Progress& p) override {
    return inner_.update_firmware(i, p);
  }
  Result<SdReadResult> read_sd_sectors(const std::filesystem::path& d, std::uint32_t f, std::uint32_t l,
                                       const Progress& p) override {
    auto r = inner_.read_sd_sectors(d, f, l, p);
    if (r && after_sd_read) after_sd_read(d, sd_reads);
    ++sd_reads;
    return r;
  }
  Result<void> stop_operation() override { return inner_.stop_operation(); }
  bool download_reconnected() override { return inner_.download_reconnected(); }
  Result<std::shared_ptr<live::LiveSession>> start_live(std::uint8_t m) override { return inner_.start_live(m); }
  Result<bool> raw_command(std::span<const std::uint8_t> b) override { return inner_.raw_command(b); }
  Result<bool> file_command(std::string_view n, std::span<const std::uint8_t> b) override {
    return inner_.file_command(n, b);
  }
  Result<std::array<std::uint8_t, 128>> read_hardware_page() override { return inner_.read_hardware_page(); }
  Result<std::array<std::uint8_t, 10>> get_diag_info() override { return inner_.get_diag_info(); }
  Result<void> diag_mode_stop() override { return inner_.diag_mode_stop(); }

 private:
  LoggerLink& inner_;
};

}  // namespace kolven_link::testing
