/*
 * Exports one log to one output, choosing the writer by the lower-case file extension. export_log
 * derives the extension and wraps file creation in an opener; export_log_into then copies the
 * bytes, writes trace text row by row, extracts channels into a store, or hands the output to a
 * format writer. Output goes through a CancellableWriter, and a successful export ends in commit;
 * a step that fails before it returns without one. The opener is called late enough that an
 * unsupported extension or a log without channels creates no output.
 */
#include "zvd/export_driver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_core/ticks.hpp"
#include "fenwyr_files/blf_records.hpp"
#include "fenwyr_files/data/csv.hpp"
#include "fenwyr_files/parquet_store.hpp"
#include "fenwyr_files/text_trace.hpp"
#include "matlab/lib.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"
#include "zvd/export_extract.hpp"
#include "zvd/export_mf4.hpp"
#include "zvd/trace.hpp"

namespace zvd::export_ {

namespace {

namespace fd = fenwyr_files::data;
namespace fx = fenwyr_files::export_;
using fenwyr_core::date::DateTime;
using fenwyr_files::trace::TraceMode;
using fx::Percent;
using fx::Stage;

ZvdExportError write_error(WriteError e) { return ZvdExportError::write_failed(std::move(e)); }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The lead byte gives the sequence length n, and the n - 1 bytes after it must have the form
// 10xxxxxx. For 0xC3, c >> 5 is 6, so n is 2; 0x80 can't lead a sequence and gives 0. Empty text
// passes.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Flushes and makes the output final.
std::expected<void, ZvdExportError> commit(CancellableWriter& out) {
  if (auto r = out.flush(); !r) return std::unexpected(write_error(r.error()));
  if (auto r = out.commit(); !r) return std::unexpected(write_error(r.error()));
  return {};
}

// The output comes into being when this calls the opener, so the place of this call in an export
// decides which failures happen before any output exists.
std::expected<CancellableWriter, ZvdExportError> create(const OutputOpener& open, const ExportOptions& options) {
  auto file = open();
  if (!file) return std::unexpected(write_error(file.error()));
  return CancellableWriter(std::move(*file), options.cancel);
}

using reader::ReadStats;

// The log's bytes copied unchanged, a buffer at a time.
std::expected<ReadStats, ZvdExportError> copy_log(const ZvdReader& reader, const OutputOpener& open,
                                                  const ExportOptions& options) {
  // Opened ahead of the output, so a log that can't be opened creates none.
  auto source = reader::open_source(reader.source);
  if (!source) return std::unexpected(ZvdExportError::read_failed(source.error()));
  auto out = create(open, options);
  if (!out) return std::unexpected(out.error());
  std::vector<std::uint8_t> buffer(reader::ByteReader::kBufferSize);
  for (;;) {
    auto n = source->read(buffer);
    if (!n) return std::unexpected(ZvdExportError::read_failed(n.error()));
    if (*n == 0) break;
    if (auto w = out->write_all(std::span<const std::uint8_t>(buffer.data(), *n)); !w) {
      return std::unexpected(write_error(w.error()));
    }
  }
  if (auto c = commit(*out); !c) return std::unexpected(c.error());
  return ReadStats{};
}

// Writes the header, then a line for each row the format can show, in reading order. A record may
// give several rows, and each row's time is unwrapped against earlier rows of the same UID before
// rows are filtered out.
std::expected<ReadStats, ZvdExportError> trace_export(const ZvdReader& reader, const ExportOptions& options,
                                                      const OutputOpener& open, TraceMode mode,
                                                      const ExportProgress& progress) {
  auto out = create(open, options);
  if (!out) return std::unexpected(out.error());
  if (auto h = out->write_all(fenwyr_files::trace::header_text(mode, reader.start_time)); !h) {
    return std::unexpected(write_error(h.error()));
  }
  fenwyr_files::trace::TraceWriter writer(*out, reader.start_time, mode);

  const auto precision = static_cast<std::uint32_t>(blocks::timestamp_precision(reader.config.config_block));
  // Per-UID counter-wrap correction in whole ticks, so that every row time
  // is made from one tick count: two flat tables indexed by UID.
  const auto period = static_cast<std::int64_t>(reader.timestamp_range);
  std::vector<std::int64_t> offset(blocks::ZvdConfig::kUidCount, 0);
  std::vector<std::int64_t> last(blocks::ZvdConfig::kUidCount, 0);
  for (const auto& b : reader.config.blocks()) {
    if (b.wrap_mark_b) offset[b.uid] = period;
  }
  const auto t0 = static_cast<std::int64_t>(first_timestamp(reader));

  progress.report(Percent{0});
  progress.report(Stage{std::string(kTraceStage)});
  auto records = open_records(reader, false);
  if (!records) return std::unexpected(ZvdExportError::read_failed(records.error()));
  for (;;) {
    auto batch = next_record(*records);
    if (!batch) return std::unexpected(ZvdExportError::read_failed(batch.error()));
    if (*batch == nullptr) break;
    for (const collectors::ParsedRecord& r : **batch) {
      // The kind is looked up by UID, so other records are passed over before any rows are built
      // for them.
      const std::uint8_t code = collectors::uid_record_kind(reader.config, r.uid());
      if (code != collectors::kPayloadTrigger && code != collectors::kPayloadCanFrame &&
          code != collectors::kPayloadCanError && code != collectors::kPayloadLinFrame) {
        continue;
      }
      const std::uint16_t uid = r.uid();
      for (trace::TraceRow& row : trace::record_trace_rows(reader, r, precision, false)) {
        const std::int64_t stamp = row.stamp;
        // A fall in the stamp counts as a turn of the counter only when it is more than half a
        // period; a smaller one is taken as rows slightly out of order. With a period of 1000,
        // going from 990 to 5 falls by 985, and 1970 > 1000 adds a period. Going from 990 to 980
        // gives 20 and adds nothing.
        if (last[uid] - stamp > 0 && 2 * (last[uid] - stamp) > period) offset[uid] += period;
        last[uid] = stamp;
        row.time = fenwyr_core::ticks::seconds_of(stamp - t0 + offset[uid], precision);
        // Hidden rows are dropped only after the tracking above, so a turn of the counter first
        // seen on one still counts for later rows.
        if (row.hidden) continue;
        // These numbers are positions in the row variant's list of alternatives: reordering that
        // list would change which rows are exported without a compile error.
        const std::size_t kind = row.row.index();
        const bool bus_row = kind == 0 || kind == 1 || kind == 2;
        const bool trigger_row = kind == 4;
        if (!bus_row && !(trigger_row && mode == TraceMode::PcanTrace)) continue;
        std::string text;
        switch (mode) {
          case TraceMode::CanAscii: text = trace::asc_row_text(row, false); break;
          case TraceMode::PcanTrace: text = trace::trc_row_text(row, false); break;
          case TraceMode::CommaSeparated: text = trace::cst_row_text(row, false).value_or(std::string()); break;
        }
        // Empty text means no line for this row; a missing value from cst_row_text has been turned
        // into it above.
        if (text.empty()) continue;
        if (auto w = fenwyr_files::trace::write_row(writer, text); !w) return std::unexpected(write_error(w.error()));
      }
    }
    progress.report(Percent{read_percent(*records)});
  }
  progress.report(Percent{100});
  // A last look at the cancel flag, since the commit makes the output final.
  if (options.cancel && options.cancel->is_set()) return std::unexpected(write_error(WriteError::cancelled()));
  if (auto c = commit(*out); !c) return std::unexpected(c.error());
  return records->stats();
}

std::expected<void, ZvdExportError> write_channels(const ExportOptions& options, fd::ChannelStore& store,
                                                   CancellableWriter& out, std::string_view ext,
                                                   const CsvFormat& csv, const ExportProgress& progress) {
  if (ext == "parquet") {
    // The writer is moved in and comes back in `done` on success, so the commit must go to *done.
    // After this call `out` must not be written to, here or in the caller.
    auto done = fenwyr_files::parquet_export::write_parquet(std::move(out), store, progress);
    if (!done) return std::unexpected(ZvdExportError::parquet(done.error().text()));
    return commit(*done);
  }
  if (ext == "mat") {
    if (auto w = matlab::lib::write_mat(out, store, matlab::lib::header_text(), progress); !w) {
      return std::unexpected(write_error(w.error()));
    }
    return commit(out);
  }
  std::expected<void, WriteError> written;
  // Both names have eight letters, so the length tests must change along with them. Any other
  // flavour, even an empty one, falls to write_varimo_csv.
  if (csv.flavour.size() == 8 && ascii_iequal(csv.flavour, "regional")) {
    written = fd::writers::write_regional_sv(store, out, csv.full_date_time, options.list_separator,
                                             options.decimal_separator, progress);
  } else if (csv.flavour.size() == 8 && ascii_iequal(csv.flavour, "influxdb")) {
    written = fd::writers::write_influxdb_csv(store, out, progress);
  } else {
    written = fd::writers::write_varimo_csv(store, out, csv.full_date_time, false, progress);
  }
  if (!written) return std::unexpected(write_error(written.error()));
  return commit(out);
}

// The channels are extracted in full before the output is opened, so a read error or a log without
// channels creates no output.
std::expected<ReadStats, ZvdExportError> channel_export(const ZvdReader& reader, const ExportOptions& options,
                                                        const OutputOpener& open, std::string_view ext,
                                                        const CsvFormat& csv, const ExportProgress& progress) {
  ReadStats stats;
  auto store = double_data::extract_channels(reader, options, progress, &stats);
  if (!store) return std::unexpected(store.error());
  if (store->channels.empty()) return std::unexpected(ZvdExportError::no_channels());
  store->full_date_time = csv.full_date_time;
  auto out = create(open, options);
  if (!out) return std::unexpected(out.error());
  auto w = write_channels(options, *store, *out, ext, csv, progress);
  // Comes before the check of `w`, so the channels are released after a failed write too.
  fd::release_channels(*store);
  if (!w) return std::unexpected(w.error());
  return stats;
}

}  // namespace

// Gives the text after the last dot in lower case: "run.1.MF4" gives "mf4". A name with no dot, or
// with its only dot in front like ".csv", has no extension, while "run." has an empty one.
std::optional<std::string> output_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == ".." || !valid_utf8(name)) return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// Cuts out every kMarker and joins the rest as the flavour. In "Regional_FullDateTime" the hit is
// at 8, so the flavour becomes "Regional"; the search resumes at 21, finds nothing and appends an
// empty rest. The marker's case must match exactly.
CsvFormat parse_csv_format(std::string_view csv_format) {
  static constexpr std::string_view kMarker = "_FullDateTime";
  CsvFormat f;
  std::size_t at = 0;
  for (;;) {
    const auto hit = csv_format.find(kMarker, at);
    if (hit == std::string_view::npos) {
      f.flavour.append(csv_format.substr(at));
      break;
    }
    f.full_date_time = true;
    f.flavour.append(csv_format.substr(at, hit - at));
    at = hit + kMarker.size();
  }
  return f;
}

std::unique_ptr<fx::OutputFile> fd_output_file(int fd) { return fx::descriptor_output_file(fd); }

// `e` is compared as it stands, so it must be lower case and without the dot. `open` is called at
// most once, and not at all when no branch takes the extension. Only the channel formats use
// csv_format.
std::expected<ReadStats, ZvdExportError> export_log_into(const ZvdReader& reader, const ExportOptions& options,
                                                         std::string_view e, std::string_view csv_format,
                                                         const OutputOpener& open, const ExportProgress& progress) {
  if (options.cancel && options.cancel->is_set()) return std::unexpected(write_error(WriteError::cancelled()));
  const CsvFormat csv = parse_csv_format(csv_format);

  if (e == "zvd") return copy_log(reader, open, options);
  if (e == "mf4") {
    auto out = create(open, options);
    if (!out) return std::unexpected(out.error());
    ReadStats stats;
    // As with Parquet, the writer is moved in and the one to commit comes back in `done`.
    auto done = mf4::write_mf4(reader, std::move(*out), options, progress, &stats);
    if (!done) return std::unexpected(done.error());
    if (auto c = commit(*done); !c) return std::unexpected(c.error());
    return stats;
  }
  if (auto mode = fenwyr_files::trace::mode_for_extension(e)) {
    return trace_export(reader, options, open, *mode, progress);
  }
  if (e == "blf") {
    auto out = create(open, options);
    if (!out) return std::unexpected(out.error());
    ReadStats stats;
    auto done = fenwyr_files::blf::write_blf(reader, std::move(*out), false, progress, &stats);
    if (!done) {
      // The output failure is asked for first: the log failure is dereferenced on the
      // understanding that it is set whenever the output one is null.
      if (const auto* o = done.error().output_error()) return std::unexpected(write_error(*o));
      return std::unexpected(ZvdExportError::read_failed(*done.error().log_error()));
    }
    if (auto c = commit(*done); !c) return std::unexpected(c.error());
    return stats;
  }
  if (e == "csv" || e == "parquet" || e == "mat") {
    return channel_export(reader, options, open, e, csv, progress);
  }
  return std::unexpected(ZvdExportError::unsupported_format(std::string(e)));
}

std::expected<void, ZvdExportError> export_log(const ZvdReader& reader, const ExportOptions& options,
                                               const std::filesystem::path& output_path,
                                               std::string_view csv_format, const ExportProgress& progress) {
  if (options.cancel && options.cancel->is_set()) return std::unexpected(write_error(WriteError::cancelled()));
  const std::string ext = output_extension(output_path).value_or(std::string());
  // Holds output_path by reference, which is enough because the opener is used only during this
  // call. The file is created when it is invoked, not here.
  const OutputOpener open = [&output_path]() -> std::expected<std::unique_ptr<fx::OutputFile>, WriteError> {
    auto file = fx::create_output_file(output_path);
    if (!file) return std::unexpected(WriteError::os(file.error()));
    return std::move(*file);
  };
  auto r = export_log_into(reader, options, ext, csv_format, open, progress);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace zvd::export_
