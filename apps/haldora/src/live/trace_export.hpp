#pragma once
// Writing what the live view received to a file the user picks: the CAN
// ASCII trace (.asc) and the BLF log (.blf) of the bus records, or a CSV of
// the decoded values (.csv). The job reads the ring the view lent it, so the
// stream fills a fresh ring meanwhile and nothing is copied. Every format is
// written to a hidden temporary file beside the destination and moved over
// it only when complete: a failed export never destroys the file it was
// meant to replace.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fenwyr_core/date.hpp"
#include "haldora/file_picker.hpp"
#include "live/view.hpp"

namespace haldora::live {

using ExportStamp = fenwyr_core::date::DateTime;

// Hidden work files of the export start with this, then six random letters
// or digits.
inline constexpr std::string_view kExportTempPrefix = ".haldora-live-";
// The ASC output's write buffer.
inline constexpr std::size_t kAscBufferSize = 8192;

// What the pane moves into the job besides the guards and the sender.
struct ExportInputs {
  file_picker::FileDialog dialog;
  std::shared_ptr<TraceRing> trace;  // the lent ring; let go before the outcome is sent
  ExportStamp stamp;
};

using ExportArgs = file_picker::JobArgs<ExportInputs, ExportOutcome>;

// The job body: the save dialog (the busy slot is given back as soon as it
// closes), the export of the chosen path, then the lent ring and the ticket
// let go, then the outcome.
void export_job(ExportArgs args);

// Writes the ring to `path` in the format its file name's extension asks
// for; the stamp is the ASC date and the BLF start.
std::expected<void, std::string> export_trace(const std::filesystem::path& path, const TraceRing& trace,
                                              ExportStamp stamp);

// One CSV field: quoted (inner quotes doubled) when it holds a comma, a
// double quote or a line feed; otherwise as it is.
std::string csv_field(std::string_view text);

// "Cannot export to <path>: <reason>" for a file-system error met writing
// `path`.
std::string export_error_text(const std::filesystem::path& path, std::error_code error);

// The number as the CSV writes it: the shortest decimal that reads back as
// the same double, never in exponent form ("NaN", "Infinity", "-Infinity"
// for the others).
std::string csv_number(double value);

}  // namespace haldora::live
