#pragma once
// The one entry point behind every export of a ZVD log: the output's
// extension picks the format. The driver walks the records for the text
// traces (ASC, TRC, CST) and hands every other format to its writer: MF4,
// MAT, BLF, CSV flavours and Parquet (decoded channels come from channel
// extraction), and a byte-for-byte copy for "zvd".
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

}  // namespace zvd::export_
