#pragma once
// The BLF export of a ZVD log: its records walked in order, their time
// stamps corrected for counter rollovers, and every CAN, CAN FD, CAN error
// and LIN frame written as the matching BLF object through the export's
// cancellable output.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "fenwyr_files/blf.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "zvd/reader.hpp"
#include "zvd/trace.hpp"

namespace fenwyr_files::blf {

// The failure of a BLF export: the output's error ("Export cancelled"
// included) or the log reader's, each as it came.
class BlfExportError {
 public:
  static BlfExportError output(export_::IoError e) { return BlfExportError(std::move(e)); }
  static BlfExportError log(zvd::reader::IoError e) { return BlfExportError(std::move(e)); }

  const export_::IoError* output_error() const { return std::get_if<export_::IoError>(&error_); }
  const zvd::reader::IoError* log_error() const { return std::get_if<zvd::reader::IoError>(&error_); }
  bool is_cancelled() const { return output_error() != nullptr && output_error()->is_cancelled(); }
  std::string text() const;

 private:
  explicit BlfExportError(std::variant<export_::IoError, zvd::reader::IoError> e) : error_(std::move(e)) {}
  std::variant<export_::IoError, zvd::reader::IoError> error_;
};

// The time-stamp count the exported times start from. When the chain the
// record iteration reads (the main chain in legacy mode or without a
// repaired chain, else the repaired one) starts with a trigger sector that
// is the log's first data sector, its recorded count (when not 0); otherwise
// the log's wrap start for the mode (A in legacy mode, B without).
std::uint32_t chain_start_count(const zvd::reader::ZvdReader& reader, bool legacy_mode);

// The BLF frame of a trace row; none for rows of other kinds (signal values,
// trigger events). The frame's data views the row's bytes.
std::optional<BusFrame> bus_frame(const zvd::trace::TraceRow& row);

// Writes the whole log as BLF into `stream` and hands the stream back for
// the caller to flush and commit. Progress: Percent 0, the stage "Processing
// trace data...", a percentage of the sectors read after each sector, and
// Percent 100 at the end. On failure the stream is dropped, which removes
// its uncommitted output. When `stats` is given, it receives what the record
// pass lost or mended (the damage report of a log export).
std::expected<export_::CancellableWriter, BlfExportError> write_blf(const zvd::reader::ZvdReader& reader,
                                                                    export_::CancellableWriter stream,
                                                                    bool legacy_mode,
                                                                    const export_::ExportProgress& progress = {},
                                                                    zvd::reader::ReadStats* stats = nullptr);

}  // namespace fenwyr_files::blf
