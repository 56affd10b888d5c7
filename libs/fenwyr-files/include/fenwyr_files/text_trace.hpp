#pragma once
// The text trace files a log is exported to: CAN ASCII (".asc"), PCAN trace
// (".trc") and comma-separated trace (".cst"). The exporter writes the
// header lines once (header_text), then hands every row text it built to
// write_row, which finishes the row for its format and ends it with CR LF.
//
// Every byte goes through the export's CancellableWriter, so each row is a
// cancellation point and a failed export never leaves a file under the
// target name (the writer's output only replaces the target on commit).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fenwyr_core/date.hpp"
#include "fenwyr_files/export/cancel.hpp"

namespace fenwyr_files::trace {

using DateTime = fenwyr_core::date::DateTime;

enum class TraceMode : std::uint8_t {
  CanAscii = 0,        // rows as given
  PcanTrace = 1,       // a running row number in front
  CommaSeparated = 2,  // the leading seconds turned into a date and time
};

// The mode of an output extension, compared in lower case: "asc", "trc",
// "cst"; none for any other.
std::optional<TraceMode> mode_for_extension(std::string_view extension);

// The program text of the PCAN trace header.
inline constexpr std::string_view kGeneratedBy = "Haldora v2.0.0";

// The header lines of a trace file for a log that starts at `start`, each
// ended with CR LF. Day and month names are English whatever the locale.
std::string header_text(TraceMode mode, DateTime start);
// Its parts, for tests and for callers that write one format only.
std::string asc_header(DateTime start);
std::string trc_header(DateTime start);
std::string cst_header();

class TraceWriter {
 public:
  // The writer borrows the stream; the caller flushes and commits it after
  // the last row.
  TraceWriter(export_::CancellableWriter& stream, DateTime start, TraceMode mode)
      : stream_(&stream), start_(start), mode_(mode) {}

  export_::CancellableWriter& stream() const { return *stream_; }
  DateTime start() const { return start_; }
  TraceMode mode() const { return mode_; }
  // Rows numbered so far (PCAN trace).
  std::uint64_t row_count() const { return row_count_; }

 private:
  friend std::expected<void, export_::IoError> write_row(TraceWriter& writer, std::string_view row);

  export_::CancellableWriter* stream_;
  DateTime start_;
  TraceMode mode_;
  std::uint64_t row_count_ = 0;
  std::string line_;  // reused for every row
};

// Writes one row (its text without line end) as the writer's mode wants it.
// An empty row gives an empty line in CanAscii and nothing in the others.
std::expected<void, export_::IoError> write_row(TraceWriter& writer, std::string_view row);

// The comma-separated form of a row: "%Y/%m/%d %H:%M:%S" for the start plus
// the whole seconds of the leading field, then the field's fraction and the
// rest of the row as they stood. None when the whole seconds are not a plain
// unsigned decimal number (an optional "+", digits only) or the sum cannot
// be represented: such a row is written unchanged.
std::optional<std::string> comma_separated_row(DateTime start, std::string_view row);

}  // namespace fenwyr_files::trace
