/*
 * Turns a ring of live entries into an ASC, BLF or CSV file at the path the user picked. Control
 * runs from export_job to export_trace, which chooses a writer by the file name's extension. The
 * ASC and BLF writers pick the bus records out of the ring and the CSV writer the decoded values,
 * passing over the other entries. Output reaches the disk through a TempOutput wrapped in a
 * CancellableWriter, and the destination changes only at commit(). An early return on an error
 * therefore drops the temporary file and leaves the destination as it was, with the reason handed
 * back as text.
 */
#include "live/trace_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "fenwyr_files/blf.hpp"
#include "fenwyr_files/blf_records.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/text_trace.hpp"
#include "haldora/i18n.hpp"
#include "haldora/logs/export_formats.hpp"
#include "haldora_model/records.hpp"
#include "platform/temp_file.hpp"

namespace haldora::live {
namespace {

namespace fx = fenwyr_files::export_;
namespace blf = fenwyr_files::blf;
namespace ftrace = fenwyr_files::trace;
using platform::temp_file::TempFile;

// Call it straight after the failed system call: any later call may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// The export's output: a new-only hidden file beside the destination, moved
// over it (replacing what is there) on commit and removed when dropped
// uncommitted.
class TempOutput final : public fx::OutputFile {
 public:
  TempOutput(TempFile file, std::filesystem::path target) : file_(std::move(file)), target_(std::move(target)) {}

  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    // The system may take fewer bytes than offered. That counts as success, and the returned count
    // tells the caller how much is still to be written.
    const ssize_t n = ::write(file_.fd(), bytes.data(), bytes.size());
    if (n < 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(n);
  }

  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, fx::SeekFrom from) override {
    // Any origin other than Start counts from the end of the file. The result is the absolute
    // position either way.
    const off_t at = ::lseek(file_.fd(), static_cast<off_t>(offset), from == fx::SeekFrom::Start ? SEEK_SET : SEEK_END);
    if (at < 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(at);
  }

  std::expected<void, std::error_code> commit() override {
    // On disk before the name changes: a crash leaves the old file or the
    // whole new one, never a cut one.
    if (::fsync(file_.fd()) != 0) return std::unexpected(last_error());
    if (const std::error_code ec = file_.rename_to(target_, true)) return std::unexpected(ec);
    return {};
  }

 private:
  TempFile file_;
  std::filesystem::path target_;
};

std::string cannot_export(const std::filesystem::path& path, std::string_view reason) {
  return fmt::format("Cannot export to {}: {}", path.string(), reason);
}

std::string io_error_text(const std::filesystem::path& path, const fx::IoError& error) {
  // Only an Os error carries a system code for the destination folder check; the other kinds bring
  // their own wording.
  if (error.kind == fx::IoErrorKind::Os) return export_error_text(path, error.code);
  return cannot_export(path, error.text());
}

std::expected<std::unique_ptr<fx::OutputFile>, std::string> create_temp(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  // A bare name such as "run.asc" has no parent path. The current directory stands in for it,
  // which keeps the temporary file in the target's own folder, so the final rename stays within
  // one file system.
  if (folder.empty()) folder = ".";
  auto made = TempFile::create_new(folder, kExportTempPrefix, "");
  if (!made) {
    // Zero is no errno value: it marks the failure without a system error behind it, which gets a
    // fixed text instead.
    if (made.error().error == 0) return std::unexpected(cannot_export(path, platform::temp_file::kTooManyText));
    return std::unexpected(export_error_text(path, std::error_code(made.error().error, std::generic_category())));
  }
  return std::make_unique<TempOutput>(std::move(*made), path);
}

// The bus records the trace formats write; named values and codes have no
// row there.
const TraceRecord* bus_record(const LiveEntry& entry) {
  // The returned pointer refers into the entry itself, so it is good only while the ring keeps
  // that entry unchanged.
  const auto* held = std::get_if<RecordEntry>(&entry);
  if (held == nullptr) return nullptr;
  const auto& row = held->record.row;
  if (std::holds_alternative<zvd::trace::CanFrameRow>(row) || std::holds_alternative<zvd::trace::CanErrorRow>(row) ||
      std::holds_alternative<zvd::trace::LinFrameRow>(row)) {
    return &held->record;
  }
  return nullptr;
}

// Values whose channel has left the selection count too, so a change of selection does not remove
// them from the CSV.
const DecodedValue* decoded(const LiveEntry& entry) {
  if (const auto* v = std::get_if<ValueEntry>(&entry)) return &v->value;
  if (const auto* v = std::get_if<PlainValueEntry>(&entry)) return &v->value;
  return nullptr;
}

std::expected<void, std::string> write_asc(const std::filesystem::path& path, std::unique_ptr<fx::OutputFile> file,
                                           const TraceRing& trace, ExportStamp stamp) {
  // Declared before the row writer, which works on it by reference, and committed only after the
  // last row.
  fx::CancellableWriter out(std::move(file), std::nullopt, kAscBufferSize);
  if (auto r = out.write_all(ftrace::asc_header(stamp)); !r) return std::unexpected(io_error_text(path, r.error()));
  ftrace::TraceWriter rows(out, stamp, ftrace::TraceMode::CanAscii);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const TraceRecord* record = bus_record(trace[i]);
    if (record == nullptr) continue;
    const std::string text = zvd::trace::asc_row_text(*record, false);
    if (text.empty()) continue;  // a message assembled from several frames has no row
    if (auto r = ftrace::write_row(rows, text); !r) return std::unexpected(io_error_text(path, r.error()));
  }
  if (auto r = out.commit(); !r) return std::unexpected(io_error_text(path, r.error()));
  return {};
}

std::expected<void, std::string> write_blf(const std::filesystem::path& path, std::unique_ptr<fx::OutputFile> file,
                                           const TraceRing& trace, ExportStamp stamp) {
  // The live export pads its objects like every non-legacy BLF.
  auto opened = blf::BlfWriter<fx::CancellableWriter>::open(fx::CancellableWriter(std::move(file), std::nullopt),
                                                            stamp, false);
  if (!opened) return std::unexpected(io_error_text(path, opened.error()));
  blf::BlfWriter<fx::CancellableWriter> writer = std::move(*opened);
  blf::FrameEncoder encoder(false);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const TraceRecord* record = bus_record(trace[i]);
    if (record == nullptr) continue;
    // A record that passes bus_record may still have no BLF form; it is skipped and the export
    // goes on.
    const std::optional<blf::BusFrame> frame = blf::bus_frame(*record);
    if (!frame) continue;
    // A message assembled from several frames carries the skip flag and
    // stays out.
    if (auto r = blf::append_frame(writer, encoder, *frame, record->time, record->hidden); !r) {
      return std::unexpected(io_error_text(path, r.error()));
    }
  }
  // Finishing consumes the writer and gives back the output beneath it. That output still has to
  // be committed, or the finished log would vanish with its temporary file.
  auto finished = std::move(writer).finish();
  if (!finished) return std::unexpected(io_error_text(path, finished.error()));
  if (auto r = finished->commit(); !r) return std::unexpected(io_error_text(path, r.error()));
  return {};
}

std::expected<void, std::string> write_csv(const std::filesystem::path& path, const TraceRing& trace) {
  std::string text;
  // Stays false when the ring holds no decoded value. The function then returns before a temporary
  // file is created.
  bool any = false;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const DecodedValue* value = decoded(trace[i]);
    if (value == nullptr) continue;
    if (!any) text = "Time (s),Bus,Signal,Value,Unit\n";
    any = true;
    // The fields must follow the header's column order. A value of 12.5 km/h at 1.5 s on bus CAN1
    // becomes "1.500000,CAN1,Speed,12.5,km/h".
    text += value_time_text(value->time);
    text += ',';
    text += csv_field(value->bus.str());
    text += ',';
    text += csv_field(value->name.str());
    text += ',';
    text += csv_number(value->value);
    text += ',';
    text += csv_field(value->unit.str());
    text += '\n';
  }
  if (!any) return std::unexpected(i18n::tr("No decoded values to export"));
  // Through a temporary file like the other formats: written in place, a
  // failed write would destroy the file it replaces.
  auto file = create_temp(path);
  if (!file) return std::unexpected(std::move(file.error()));
  // A buffer smaller than the text: it goes to the file in one write.
  fx::CancellableWriter out(std::move(*file), std::nullopt, 4096);
  if (auto r = out.write_all(std::string_view(text)); !r) return std::unexpected(io_error_text(path, r.error()));
  if (auto r = out.commit(); !r) return std::unexpected(io_error_text(path, r.error()));
  return {};
}

// Changes only the ASCII letters A to Z, whatever the locale; the bytes of a UTF-8 name pass
// through unchanged.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string csv_field(std::string_view text) {
  // Plain text is returned unquoted. A field like 5" pipe, left holds both a quote and a comma and
  // becomes "5"" pipe, left".
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_number(double value) { return haldora_model::number_text(value); }

std::string export_error_text(const std::filesystem::path& path, std::error_code error) {
  return logs::check_destination_folder(path, error);
}

std::expected<void, std::string> export_trace(const std::filesystem::path& path, const TraceRing& trace,
                                              ExportStamp stamp) {
  const std::string name = path.filename().string();
  // The last point counts: "run.1.ASC" gives "asc". A name without a point must be caught before
  // the substr, since npos + 1 wraps to 0 and a file called just "csv" would pass as a CSV.
  const std::size_t dot = name.rfind('.');
  // A name whose only point is its first character (".csv") has no extension.
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : lower_ascii(name.substr(dot + 1));
  // Handled ahead of create_temp because write_csv makes its own temporary file once its text is
  // complete.
  if (extension == "csv") return write_csv(path, trace);
  auto file = create_temp(path);
  if (!file) return std::unexpected(std::move(file.error()));
  if (extension == "asc") return write_asc(path, std::move(*file), trace, stamp);
  if (extension == "blf") return write_blf(path, std::move(*file), trace, stamp);
  // Also reached with no extension at all. The temporary file already exists here and is removed
  // as it goes out of scope; a folder that cannot be written to is reported before this.
  return std::unexpected(i18n::tr("Choose an .asc or .blf file"));
}

void export_job(ExportArgs args) {
  ExportOutcome outcome;
  outcome.path = file_picker::save_file(std::move(args.inputs.dialog));
  args.busy.reset();
  if (outcome.path) {
    // Stands in when no ring was lent, so the export runs on an empty trace: a CSV then reports
    // that there are no values. Being static, it outlives the reference, which must not be used
    // after the reset below.
    static const TraceRing kNothing;
    const TraceRing& trace = args.inputs.trace ? *args.inputs.trace : kNothing;
    outcome.result = export_trace(*outcome.path, trace, args.inputs.stamp);
  }
  // The view takes its ring back once nobody else holds it.
  args.inputs.trace.reset();
  args.ticket.release();
  // Sent last, so whoever receives the outcome finds the ring and the ticket already released.
  // After a cancelled dialog both path and result are empty.
  args.sender.send(std::move(outcome));
}

}  // namespace haldora::live
