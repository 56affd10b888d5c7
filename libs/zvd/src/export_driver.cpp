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
#include "fenwyr_files/data/csv.hpp"
#include "fenwyr_files/parquet_export.hpp"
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

struct Civil {
  int year;
  unsigned month, day, weekday;  // weekday 0 = Sunday
  long long hour, minute, second, nanos;
};
Civil civil(DateTime t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const auto in_day = t - day;
  const long long ns = in_day.count();
  return {static_cast<int>(ymd.year()),
          static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()),
          weekday{sys_days{day.time_since_epoch()}}.c_encoding(),
          ns / 3'600'000'000'000LL,
          ns / 60'000'000'000LL % 60,
          ns / 1'000'000'000LL % 60,
          ns % 1'000'000'000LL};
}

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Flushes and makes the output final.
std::expected<void, ZvdExportError> commit(CancellableWriter& out) {
  if (auto r = out.flush(); !r) return std::unexpected(write_error(r.error()));
  if (auto r = out.commit(); !r) return std::unexpected(write_error(r.error()));
  return {};
}

std::expected<CancellableWriter, ZvdExportError> create(const OutputOpener& open, const ExportOptions& options) {
  auto file = open();
  if (!file) return std::unexpected(write_error(file.error()));
  return CancellableWriter(std::move(*file), options.cancel);
}

using reader::ReadStats;

// The log's bytes copied unchanged, a buffer at a time.
std::expected<ReadStats, ZvdExportError> copy_log(const ZvdReader& reader, const OutputOpener& open,
                                                  const ExportOptions& options) {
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

std::expected<ReadStats, ZvdExportError> trace_export(const ZvdReader& reader, const ExportOptions& options,
                                                      const OutputOpener& open, TraceMode mode,
                                                      const ExportProgress& progress) {
  auto out = create(open, options);
  if (!out) return std::unexpected(out.error());
  if (auto h = out->write_all(trace_header(mode, reader.start_time)); !h) return std::unexpected(write_error(h.error()));
  TraceWriter writer(*out, mode, reader.start_time);

  const auto precision = static_cast<std::uint32_t>(blocks::timestamp_precision(reader.config.config_block));
  const double period_s = static_cast<double>(precision) * static_cast<double>(reader.timestamp_range) * 1e-6;
  // Per-UID counter-wrap correction: two flat tables indexed by UID.
  std::vector<double> offset(blocks::ZvdConfig::kUidCount, 0.0);
  std::vector<double> last(blocks::ZvdConfig::kUidCount, 0.0);
  for (const auto& b : reader.config.blocks()) {
    if (b.wrap_mark_b) offset[b.uid] = period_s;
  }
  const double t0 = static_cast<double>(first_timestamp(reader)) * reader.tick;

  progress.report(Percent{0});
  progress.report(Stage{std::string(kTraceStage)});
  auto records = open_records(reader, false);
  if (!records) return std::unexpected(ZvdExportError::read_failed(records.error()));
  for (;;) {
    auto batch = next_record(*records);
    if (!batch) return std::unexpected(ZvdExportError::read_failed(batch.error()));
    if (*batch == nullptr) break;
    for (const collectors::ParsedRecord& r : **batch) {
      const std::uint8_t code = collectors::uid_record_kind(reader.config, r.uid());
      if (code != collectors::kPayloadTrigger && code != collectors::kPayloadCanFrame &&
          code != collectors::kPayloadCanError && code != collectors::kPayloadLinFrame) {
        continue;
      }
      const std::uint16_t uid = r.uid();
      for (trace::TraceRow& row : trace::record_trace_rows(reader, r, precision, false)) {
        const double time = row.time;
        if (last[uid] - time > 0 && last[uid] - time > 0.5 * period_s) offset[uid] += period_s;
        last[uid] = time;
        row.time = time - t0 + offset[uid];
        if (row.hidden) continue;
        const std::size_t kind = row.row.index();
        const bool bus_row = kind == 0 || kind == 1 || kind == 2;
        const bool trigger_row = kind == 4;
        if (!bus_row && !(trigger_row && mode == TraceMode::Trc)) continue;
        std::string text;
        switch (mode) {
          case TraceMode::Asc: text = trace::asc_row_text(row, false); break;
          case TraceMode::Trc: text = trace::trc_row_text(row, false); break;
          case TraceMode::Cst: text = trace::cst_row_text(row, false).value_or(std::string()); break;
        }
        if (text.empty()) continue;
        if (auto w = writer.write_row(text); !w) return std::unexpected(write_error(w.error()));
      }
    }
    progress.report(Percent{read_percent(*records)});
  }
  progress.report(Percent{100});
  if (options.cancel && options.cancel->is_set()) return std::unexpected(write_error(WriteError::cancelled()));
  if (auto c = commit(*out); !c) return std::unexpected(c.error());
  return records->stats();
}

// The table of a store as Parquet rows.
std::expected<void, fenwyr_files::parquet_export::ParquetExportError> write_parquet(
    fd::ChannelStore& store, CancellableWriter& out, const ExportProgress& progress) {
  using fenwyr_files::parquet_export::ParquetExportError;
  progress.report(Percent{0});
  progress.report(Stage{"Writing Apache Parquet data..."});
  if (auto s = fd::start_reading(store); !s) return std::unexpected(ParquetExportError::io(s.error()));
  fx::UniqueNames names;
  std::vector<std::string> columns;
  for (const std::size_t i : fd::row_order(store)) {
    columns.push_back(fx::insert_unique_name(store.channels[i].name, names));
  }
  fenwyr_files::parquet_export::CancellableSink sink(out);
  std::optional<DateTime> start;
  if (store.full_date_time) start = store.start;
  auto rows = fenwyr_files::parquet_export::RowWriter::open(sink, columns, start);
  if (!rows) return std::unexpected(ParquetExportError::parquet(rows.error()));
  std::vector<double> row;
  std::uint64_t count = 0;
  for (;;) {
    auto more = fd::next_row(store, row);
    if (!more) return std::unexpected(ParquetExportError::io(more.error()));
    if (!*more) break;
    if (auto p = rows->push_row(row[0], std::span<const double>(row).subspan(1)); !p) {
      return std::unexpected(ParquetExportError::parquet(p.error()));
    }
    // The progress is a mean over every channel: taken now and then, not per row.
    if (++count % 4096 == 0) {
      const double p = fd::read_progress(store) * 100.0;
      progress.report(Percent{std::isnan(p) ? 0 : static_cast<std::int32_t>(std::clamp(p, 0.0, 100.0))});
    }
  }
  if (auto f = rows->finish(); !f) return std::unexpected(ParquetExportError::parquet(f.error()));
  progress.report(Percent{100});
  return {};
}

std::expected<void, ZvdExportError> write_channels(const ExportOptions& options, fd::ChannelStore& store,
                                                   CancellableWriter& out, std::string_view ext,
                                                   const CsvFormat& csv, const ExportProgress& progress) {
  if (ext == "parquet") {
    if (auto w = write_parquet(store, out, progress); !w) {
      return std::unexpected(ZvdExportError::parquet(w.error().text()));
    }
    return commit(out);
  }
  if (ext == "mat") {
    if (auto w = matlab::lib::write_mat(out, store, matlab::lib::header_text(), progress); !w) {
      return std::unexpected(write_error(w.error()));
    }
    return commit(out);
  }
  std::expected<void, WriteError> written;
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
  if (auto w = write_channels(options, *store, *out, ext, csv, progress); !w) return std::unexpected(w.error());
  return stats;
}

class FdOutputFile final : public fx::OutputFile {
 public:
  explicit FdOutputFile(int fd) : fd_(fd) {}
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return static_cast<std::size_t>(n);
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, fx::SeekFrom from) override {
    const off_t at = ::lseek(fd_, offset, from == fx::SeekFrom::Start ? SEEK_SET : SEEK_END);
    if (at < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return static_cast<std::uint64_t>(at);
  }
  std::expected<void, std::error_code> commit() override {
    if (::fsync(fd_) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
  }

 private:
  int fd_;
};

}  // namespace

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

std::string trace_header(TraceMode mode, DateTime start) {
  const Civil c = civil(start);
  switch (mode) {
    case TraceMode::Asc: {
      const long long h12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
      return fmt::format("date {} {} {:02} {:02}:{:02}:{:02}.{:03} {} {}\r\n"
                         "base hex  timestamps absolute\r\n"
                         "internal events logged\r\n",
                         kDays[c.weekday], kMonths[c.month - 1], c.day, h12, c.minute, c.second,
                         c.nanos / 1'000'000, c.hour < 12 ? "AM" : "PM", c.year);
    }
    case TraceMode::Trc: {
      const std::string rule = ";" + std::string(79, '-');
      return fmt::format(
          ";$FILEVERSION=2.1\r\n"
          ";$STARTTIME={}\r\n"
          ";$COLUMNS=N,O,T,B,I,d,L,D\r\n"
          ";\r\n"
          ";   Start time: {:02}.{:02}.{:04} {:02}:{:02}:{:02}.{:03}.{}\r\n"
          ";   Generated by {}\r\n"
          "{}\r\n"
          ";   Message   Time Offset [ms]    Type    Bus   ID [hex]   Rx/Tx   Data Length Code   Data [hex] ...\r\n"
          ";   Types: DT = CAN, FD = CAN FD, FB = CAN FD with BRS, ER = error frame, EV = trigger event\r\n"
          "{}\r\n",
          fenwyr_core::netfmt::format_general(fenwyr_core::date::to_ole_days(start), 15), c.day, c.month,
          c.year, c.hour, c.minute, c.second, c.nanos / 1'000'000, c.nanos / 100'000 % 10, kProgramText, rule,
          rule);
    }
    case TraceMode::Cst: return "Time,Bus,Ident,Direction,DLC,Data\r\n";
  }
  return {};
}

std::string cst_calendar_row(std::string_view text, DateTime start) {
  const auto comma = text.find(',');
  const std::string_view field = text.substr(0, comma);
  double seconds = 0.0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), seconds);
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return std::string(text);
  const auto point = field.find('.');
  const std::string_view whole_text = field.substr(0, point);
  long long whole = 0;
  auto [wend, wec] = std::from_chars(whole_text.data(), whole_text.data() + whole_text.size(), whole);
  if (wec != std::errc() || wend != whole_text.data() + whole_text.size()) {
    if (!(whole_text.empty() || whole_text == "-")) return std::string(text);
    whole = 0;
  }
  const Civil c = civil(start + std::chrono::seconds{whole});
  std::string out = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute,
                                c.second);
  if (point != std::string_view::npos) out.append(field.substr(point));
  if (comma != std::string_view::npos) out.append(text.substr(comma));
  return out;
}

std::expected<void, WriteError> TraceWriter::write_row(std::string_view text) {
  line_.clear();
  switch (mode_) {
    case TraceMode::Asc: line_.append(text); break;
    case TraceMode::Trc:
      if (text.empty()) return {};
      ++counter_;
      line_ = fmt::format("{:>10} ", counter_);
      line_.append(text);
      break;
    case TraceMode::Cst:
      if (text.empty()) return {};
      line_ = cst_calendar_row(text, start_);
      break;
  }
  line_.append("\r\n");
  return out_.write_all(bytes_of(line_));
}

std::unique_ptr<fx::OutputFile> fd_output_file(int fd) { return std::make_unique<FdOutputFile>(fd); }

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
    auto done = mf4::write_mf4(reader, std::move(*out), options, progress, &stats);
    if (!done) return std::unexpected(done.error());
    if (auto c = commit(*done); !c) return std::unexpected(c.error());
    return stats;
  }
  if (e == "asc") return trace_export(reader, options, open, TraceMode::Asc, progress);
  if (e == "trc") return trace_export(reader, options, open, TraceMode::Trc, progress);
  if (e == "cst") return trace_export(reader, options, open, TraceMode::Cst, progress);
  if (e == "blf") {
    auto out = create(open, options);
    if (!out) return std::unexpected(out.error());
    ReadStats stats;
    auto done = write_blf(reader, std::move(*out), false, progress, &stats);
    if (!done) return std::unexpected(done.error());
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
