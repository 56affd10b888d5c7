#pragma once
// The one entry point behind every export of a ZVD log: the output's
// extension picks the format. The driver writes the text traces (ASC, TRC,
// CST) itself and hands every other format to its writer: MF4, MAT, BLF,
// CSV flavours and Parquet (decoded channels come from channel extraction),
// and a byte-for-byte copy for "zvd".
//
// Every output is written to a temporary file beside the target and renamed
// over it only when the export succeeded: a failed or cancelled export
// leaves no partial file under the output's name.
//
// ("export" is a keyword, hence the trailing underscore of the namespace.)

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/date.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/export/settings.hpp"
#include "zvd/channels.hpp"
#include "zvd/reader.hpp"

namespace zvd::export_ {

using fenwyr_files::export_::CancellableWriter;
using fenwyr_files::export_::ExportOptions;
using fenwyr_files::export_::ExportProgress;
using WriteError = fenwyr_files::export_::IoError;
using reader::ZvdReader;
using ::zvd::zvd::ZvdExportError;

inline constexpr std::string_view kTraceStage = "Processing trace data...";
inline constexpr std::string_view kProgramText = "Haldora v2.0.0";

// The lower-cased extension of a path's file name (after its last '.'; none
// for "..", a name without '.', or one whose only '.' leads; none for a name
// that is not UTF-8).
std::optional<std::string> output_extension(const std::filesystem::path& path);

// The CSV flavour text: the word with every "_FullDateTime" removed, and
// whether one was there.
struct CsvFormat {
  std::string flavour;
  bool full_date_time = false;
};
CsvFormat parse_csv_format(std::string_view csv_format);

// Exports the log to `output_path` in the format of its extension.
std::expected<void, ZvdExportError> export_log(const ZvdReader& reader, const ExportOptions& options,
                                               const std::filesystem::path& output_path,
                                               std::string_view csv_format, const ExportProgress& progress);

// Makes the output file; called at most once, and only when the export is
// going to write (never for an unsupported format or an empty channel set).
using OutputOpener =
    std::function<std::expected<std::unique_ptr<fenwyr_files::export_::OutputFile>, WriteError>()>;

// The same export for callers that own the output file (the console writes
// into its own temporary file and renames it): `extension` is the lower-case
// format word. Gives what the pass over the log's records lost or mended
// (nothing for the copy of a log).
std::expected<reader::ReadStats, ZvdExportError> export_log_into(const ZvdReader& reader,
                                                                 const ExportOptions& options,
                                                                 std::string_view extension,
                                                                 std::string_view csv_format,
                                                                 const OutputOpener& open,
                                                                 const ExportProgress& progress);

// An output over an open, empty file descriptor that stays the caller's:
// commit() only makes sure the bytes reached the file.
std::unique_ptr<fenwyr_files::export_::OutputFile> fd_output_file(int fd);

// ---------------------------------------------------------------------------
// Text traces.

enum class TraceMode : std::uint8_t { Asc = 0, Trc = 1, Cst = 2 };

// The header lines of a trace file for a log start time, each ending in
// CR LF.
std::string trace_header(TraceMode mode, fenwyr_core::date::DateTime start);

// Writes rows of one trace: ASC rows as they are, TRC rows numbered, CST
// rows with their leading seconds made a calendar time. Lines end in CR LF.
class TraceWriter {
 public:
  TraceWriter(CancellableWriter& out, TraceMode mode, fenwyr_core::date::DateTime start)
      : out_(out), mode_(mode), start_(start) {}
  std::expected<void, WriteError> write_row(std::string_view text);
  std::uint64_t rows() const { return counter_; }

 private:
  CancellableWriter& out_;
  TraceMode mode_;
  fenwyr_core::date::DateTime start_;
  std::uint64_t counter_ = 0;
  std::string line_;
};

// The CST form of a row text: the leading seconds field (up to the first
// ',') replaced by the start time plus those seconds as %Y/%m/%d %H:%M:%S
// followed by the field's own fraction; unchanged when it is no number.
std::string cst_calendar_row(std::string_view text, fenwyr_core::date::DateTime start);

// ---------------------------------------------------------------------------
// BLF: the log's CAN, CAN FD, CAN error and LIN frames, times corrected for
// counter rollovers. Hands `out` back, flushed but not committed.
std::expected<CancellableWriter, ZvdExportError> write_blf(const ZvdReader& reader, CancellableWriter out,
                                                           bool legacy_mode, const ExportProgress& progress,
                                                           reader::ReadStats* stats = nullptr);

}  // namespace zvd::export_
