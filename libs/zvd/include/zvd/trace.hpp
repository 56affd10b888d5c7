#pragma once
// Bus trace rows: a log record (or a frame of a JTD recording) as the rows
// of a trace, and each row as one text line of a CAN ASCII (ASC), PCAN
// trace (TRC) or comma-separated trace (CST) file. The texts carry no line
// end; an empty text means the row has no form in that format.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"

namespace zvd::trace {

struct CanFrameRow {
  std::vector<std::uint8_t> data;
  std::uint32_t id = 0;
  std::uint16_t length = 0;  // byte count
  bool extended = false;
  bool remote = false;
  bool fd = false;
  bool brs = false;  // bit-rate switch
  bool tx = false;   // sent by the logger
  std::uint8_t bus = 0;
  friend bool operator==(const CanFrameRow&, const CanFrameRow&) = default;
};

struct CanErrorRow {
  std::uint8_t slot = 0;  // which of the record's two errors
  bool tx = false;
  std::uint8_t bus = 0;
  std::uint8_t code = 0;  // 0 other, 1 bit, 2 form, 3 stuffing, 4 CRC, 5 acknowledgment
  std::uint8_t counter = 0;
  friend bool operator==(const CanErrorRow&, const CanErrorRow&) = default;
};

struct LinFrameRow {
  std::vector<std::uint8_t> data;
  bool tx = false;
  bool no_response = false;
  bool checksum_error = false;
  bool transmit_error = false;
  std::uint8_t bus = 0;
  std::uint8_t id = 0;
  std::uint8_t length = 0;
  friend bool operator==(const LinFrameRow&, const LinFrameRow&) = default;
};

struct SignalValueRow {
  std::string name;
  double value = 0.0;
  friend bool operator==(const SignalValueRow&, const SignalValueRow&) = default;
};

struct TriggerEventRow {
  std::string name;
  std::uint8_t value = 0;
  friend bool operator==(const TriggerEventRow&, const TriggerEventRow&) = default;
};

struct TraceRow {
  double time = 0.0;        // seconds since the log's time origin
  std::uint32_t stamp = 0;  // the raw time stamp (milliseconds for JTD frames)
  bool hidden = false;      // assembled from several frames: decoded, never printed
  std::variant<CanFrameRow, CanErrorRow, LinFrameRow, SignalValueRow, TriggerEventRow> row;
  friend bool operator==(const TraceRow&, const TraceRow&) = default;
};

// The rows of one record (zero, one or two). `precision` is the tick
// length in microseconds.
std::vector<TraceRow> record_trace_rows(const reader::ZvdReader& reader,
                                        const collectors::ParsedRecord& record,
                                        std::uint32_t precision, bool raw);

// One CAN frame of a JTD recording.
struct JtdCanFrame {
  std::vector<std::uint8_t> data;
  std::uint32_t time_ms = 0;
  std::uint32_t id_word = 0;
  std::uint8_t channel = 0;
  std::uint8_t dlc = 0;
};
std::vector<TraceRow> jtd_frame_rows(std::span<const JtdCanFrame> frames);

std::string asc_row_text(const TraceRow& row, bool raw);
std::string trc_row_text(const TraceRow& row, bool raw);
// Fails for a CAN error row with the raw flag: CST has no form for it.
struct CanErrorInCst {};
std::expected<std::string, CanErrorInCst> cst_row_text(const TraceRow& row, bool raw);

// The seven ASC columns of a LIN frame.
std::vector<std::string> lin_row_columns(const TraceRow& row, const LinFrameRow& lin);
// "0A 1B": upper-case two-digit hex, single spaces.
std::string hex_bytes_text(std::span<const std::uint8_t> bytes);
// The data length code of a CAN FD byte count.
std::optional<std::uint8_t> fd_dlc_code(std::size_t length);

}  // namespace zvd::trace
