#include "fenwyr_files/data/csv.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fenwyr_core/date.hpp"
#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_files/data/writers.hpp"

namespace fenwyr_files::data::writers {
namespace {

namespace netfmt = fenwyr_core::netfmt;
using export_::CancellableWriter;
using export_::ExportProgress;
using export_::Percent;
using export_::Stage;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kFullDateTimeMarker = "_FullDateTime";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

std::int32_t percent_of(double progress) {
  const double p = progress * 100.0;
  if (std::isnan(p)) return 0;
  if (p >= 2147483647.0) return INT32_MAX;
  if (p <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(p);
}

// The frame every flavour shares: start the store, write the header, then
// one text per row with a progress report after each.
template <class WriteRow>
std::expected<void, IoError> write_rows(ChannelStore& store, CancellableWriter& sink,
                                        const ExportProgress& progress, std::string_view stage,
                                        const std::string& header, WriteRow write_row) {
  progress.report(Percent{0});
  progress.report(Stage{std::string(stage)});
  if (auto r = start_reading(store); !r) return r;
  if (auto r = sink.write_all(header); !r) return r;
  std::vector<double> row;
  row.reserve(store.reading.size() + 1);
  std::string line;
  for (;;) {
    auto more = next_row(store, row);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    line.clear();
    if (auto r = write_row(row, line); !r) return r;
    if (!line.empty()) {
      if (auto r = sink.write_all(line); !r) return r;
    }
    progress.report(Percent{percent_of(read_progress(store))});
  }
  progress.report(Percent{100});
  return {};
}

}  // namespace

CsvChoice parse_csv_flavour(std::string_view text) {
  CsvChoice choice;
  std::string rest(text);
  choice.full_date_time = rest.find(kFullDateTimeMarker) != std::string::npos;
  for (std::size_t at; (at = rest.find(kFullDateTimeMarker)) != std::string::npos;) {
    rest.erase(at, kFullDateTimeMarker.size());
  }
  if (equals_ignoring_case(rest, "regional")) {
    choice.flavour = CsvFlavour::Regional;
  } else if (equals_ignoring_case(rest, "influxdb")) {
    choice.flavour = CsvFlavour::InfluxDb;
  }
  return choice;
}

std::expected<void, IoError> write_varimo_csv(ChannelStore& store, CancellableWriter& sink,
                                              bool full_date_time, bool legacy_mode,
                                              const ExportProgress& progress) {
  const std::size_t n = row_order(store).size();
  std::string header = "Creation Time : ";
  append_dmy_hm_short(header, store.start);
  header.append(kCrLf);
  header.append("Time,").append(single_line(join_names(store, ","))).append(kCrLf);
  const std::string commas(n, ',');
  header.append(commas).append(kCrLf);
  header.append(commas).append(kCrLf);
  header.append("sec,").append(single_line(join_units(store, ","))).append(kCrLf);

  const fenwyr_core::date::DateTime start = store.start;
  return write_rows(store, sink, progress, "Writing CSV file...", header,
                    [&](const std::vector<double>& row, std::string& line) -> std::expected<void, IoError> {
                      if (full_date_time) {
                        if (auto r = append_sample_time(line, start, row[0]); !r) return r;
                      } else {
                        netfmt::append_fixed(line, row[0], 5);
                      }
                      line.append(", ");
                      for (std::size_t i = 1; i < row.size(); ++i) {
                        if (i > 1) line.push_back(',');
                        const double v = row[i];
                        if (std::isnan(v)) continue;
                        if (legacy_mode || std::isinf(v)) {
                          netfmt::append_double(line, v);
                        } else if (v == 0.0 && std::signbit(v)) {
                          line.append("-0");
                        } else {
                          netfmt::append_general(line, v, 17);
                        }
                      }
                      line.append(kCrLf);
                      return {};
                    });
}

std::expected<void, IoError> write_influxdb_csv(ChannelStore& store, CancellableWriter& sink,
                                                const ExportProgress& progress) {
  std::string header = "#datatype measurement,tag,double,dateTime:RFC3339";
  header.append(kCrLf).append("device,signal,measurement,time").append(kCrLf);

  // "measurement,name," per channel of the row order, built once. InfluxDB
  // keeps one point per series and time, so equal names get the suffixes
  // the other formats give them.
  const std::string measurement = single_line(store.measurement);
  std::vector<std::string> prefixes;
  for (const std::string& name : unique_names(store)) {
    prefixes.push_back(measurement + "," + single_line(name) + ",");
  }
  // Times carry the digits the log's stamps need (at least milliseconds):
  // rounded to milliseconds, samples 0.3 ms apart would share a time and
  // overwrite each other on import.
  const int digits = std::clamp(store.time_fraction_digits, 3, 9);
  const fenwyr_core::date::DateTime start = store.start;
  std::string time_text;
  return write_rows(store, sink, progress, "Writing CSV file...", header,
                    [&](const std::vector<double>& row, std::string& line) -> std::expected<void, IoError> {
                      time_text.clear();
                      for (std::size_t i = 1; i < row.size(); ++i) {
                        const double v = row[i];
                        if (std::isnan(v)) continue;
                        if (time_text.empty()) {
                          auto local = add_seconds_at(start, row[0], digits);
                          if (!local) return std::unexpected(local.error());
                          append_ymd_hms_fraction(time_text, fenwyr_core::date::local_to_utc(*local), 'T', digits);
                          time_text.push_back('Z');
                        }
                        line.append(prefixes[i - 1]);
                        netfmt::append_general(line, v, 15);
                        line.push_back(',');
                        line.append(time_text);
                        line.append(kCrLf);
                      }
                      return {};
                    });
}

std::expected<void, IoError> write_regional_sv(ChannelStore& store, CancellableWriter& sink,
                                               bool full_date_time, char32_t separator, char32_t decimal_char,
                                               const ExportProgress& progress) {
  const std::string sep = utf8_of(separator);
  std::string header = "Creation Time : ";
  append_ymd_hms_ms(header, store.start, ' ');
  header.append(kCrLf);
  header.append("Time").append(sep).append(single_line(join_names(store, sep))).append(kCrLf);
  header.append("sec").append(sep).append(single_line(join_units(store, sep))).append(kCrLf);

  const fenwyr_core::date::DateTime start = store.start;
  return write_rows(store, sink, progress, "Writing SV file...", header,
                    [&](const std::vector<double>& row, std::string& line) -> std::expected<void, IoError> {
                      if (full_date_time) {
                        auto t = add_seconds_checked(start, row[0]);
                        if (!t) return std::unexpected(t.error());
                        append_ymd_hms_ms(line, *t, ' ');
                      } else {
                        netfmt::append_fixed(line, row[0], 5);
                        replace_decimal_point_from(line, 0, decimal_char);
                      }
                      for (std::size_t i = 1; i < row.size(); ++i) {
                        line.append(sep);
                        const double v = row[i];
                        if (std::isnan(v)) continue;
                        const std::size_t from = line.size();
                        netfmt::append_general(line, v, 15);
                        replace_decimal_point_from(line, from, decimal_char);
                      }
                      line.append(kCrLf);
                      return {};
                    });
}

}  // namespace fenwyr_files::data::writers
