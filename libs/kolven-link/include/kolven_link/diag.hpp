#pragma once
// Logger reports: the information report (gathered through the link, then
// laid out as titled sections of label and value rows), the hardware page
// and the NFC reader question. The console prints the sections with
// `print_rows`; the desktop lists them in its device window.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kolven_link/link.hpp"

namespace kolven_link::diag {

struct ReportRow {
  std::string label;
  std::string value;
  bool operator==(const ReportRow&) const = default;
};

struct ReportSection {
  std::string title;
  std::vector<ReportRow> rows;
  bool operator==(const ReportSection&) const = default;
};

// Append a row; the owned form takes a value text already built.
void push_row(ReportSection& section, std::string_view label, std::string_view value);
void push_row_owned(ReportSection& section, std::string_view label, std::string&& value);

// "(could not be read: " + the error text + ")".
std::string failure_text(std::string_view error);

// A value read from the logger, or the text of why it could not be.
template <class T>
using ReadOr = std::expected<T, std::string>;

// The hardware page (128 data bytes) followed by its 64 field lengths.
struct HardwarePage {
  std::array<std::uint8_t, 192> bytes{};
  std::span<const std::uint8_t, 128> data() const { return std::span<const std::uint8_t, 128>(bytes.data(), 128); }
  std::span<const std::uint8_t, 64> lengths() const {
    return std::span<const std::uint8_t, 64>(bytes.data() + 128, 64);
  }
  bool operator==(const HardwarePage&) const = default;
};

// 1 + the index of the last non-zero field length; 0 when all are 0.
unsigned field_count(const HardwarePage& page);
// Field k (0-63) as the field rule reads it; nothing when it is not in the
// page. `check_count` false skips the field-count condition.
std::optional<std::uint64_t> field_value(const HardwarePage& page, unsigned k, bool check_count = true);
// The board type (field 2) without the field-count condition.
std::optional<std::uint64_t> board_type(const HardwarePage& page);

struct LoggerInfo {
  LoggerIdentity identity;
  std::vector<ReadOr<std::uint16_t>> log_counts;
  ReadOr<std::uint32_t> clock;
  ReadOr<StatusRecord> status;
  ReadOr<CardInfo> card;
  ReadOr<ConfigInfo> config;
  // Absent when not read (a network link or a locked logger).
  std::optional<ReadOr<HardwarePage>> hardware_page;
  std::int64_t pc_time = 0;
  bool is_network = false;
};

// Unix seconds now; tests pass a fixed one.
using UnixNow = std::function<std::int64_t()>;
std::int64_t unix_seconds_now();

inline constexpr std::string_view kLockedText = "not readable while the logger is locked";

// Asks the logger for everything the information report shows; each failed
// read leaves its error text. Never fails as a whole.
LoggerInfo gather_info(LoggerLink& link, const LoggerIdentity& identity, const UnixNow& now = unix_seconds_now);

// The report's sections: Logger and Firmware, and for an unlocked logger
// Clock, SD card and Active configuration. `config_name` is the name of the
// newest log recorded with the active configuration.
std::vector<ReportSection> info_report(const LoggerInfo& info, std::optional<std::string_view> config_name);

// Aligned console text of the sections.
std::string print_rows(std::span<const ReportSection> sections);

// "%Y-%m-%d %H:%M:%S" of Unix seconds, UTC.
std::string clock_text(std::uint32_t seconds);
// Megabytes with thousands separators; from 1024 up with gigabytes too.
std::string size_text(std::uint32_t megabytes);
// The card's product name ("EMMC" for the name "IS016").
std::string card_name(const CardInfo& card);
// The local wall-clock time at `now`, counted as if it were UTC seconds
// (the time-zone rules of the process, TZ honoured).
std::int64_t pc_clock_seconds(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The section "Hardware (EEPROM page 3)".
ReportSection hardware_page_report(const HardwarePage& page);

struct NfcState {
  enum class Kind : std::uint8_t { Answered, NotFound, Other };
  Kind kind = Kind::Other;
  // Other: the six characters the logger sent, unprintable bytes as ".".
  std::string text;
  bool operator==(const NfcState&) const = default;
};

// Whether the NFC reader answered at start-up. The logger's diagnostics mode
// is always left again, even when the question failed.
Result<NfcState> read_nfc_state(LoggerLink& link);
// The classification of the six state bytes.
NfcState classify_nfc(std::span<const std::uint8_t, 6> state);

// The section "Diagnostics (NFC reader)". `page` is null when the hardware
// page was not read; `nfc` is absent when the question was not asked, else
// the state or the error's text.
ReportSection nfc_reader_rows(const HardwarePage* page, const std::optional<ReadOr<NfcState>>& nfc);

}  // namespace kolven_link::diag
