#pragma once
// The three CSV flavours written from a filled ChannelStore: the five-line
// header layout for Varimo, InfluxDB annotated CSV, and separated values in
// the user's regional separators. Every line ends in CR LF; the text is UTF-8
// without a byte-order mark. Names are not quoted (a line break in one is
// written as a space).
//
// A writer streams the store row by row through the sink and does not flush
// it: after success the caller flushes and commits, after a failure it
// discards the output.

#include <expected>
#include <string_view>

#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/export/cancel.hpp"

namespace fenwyr_files::data::writers {

enum class CsvFlavour { Varimo, InfluxDb, Regional };

struct CsvChoice {
  CsvFlavour flavour = CsvFlavour::Varimo;
  bool full_date_time = false;
};

// "Regional" / "InfluxDB" in any letter case select those flavours, anything
// else Varimo; the marker "_FullDateTime" anywhere asks for absolute times.
CsvChoice parse_csv_flavour(std::string_view text);

std::expected<void, IoError> write_varimo_csv(ChannelStore& store, export_::CancellableWriter& sink,
                                              bool full_date_time, bool legacy_mode,
                                              const export_::ExportProgress& progress);

// Times are UTC (the log's local start made UTC through the system zone).
std::expected<void, IoError> write_influxdb_csv(ChannelStore& store, export_::CancellableWriter& sink,
                                                const export_::ExportProgress& progress);

std::expected<void, IoError> write_regional_sv(ChannelStore& store, export_::CancellableWriter& sink,
                                               bool full_date_time, char32_t separator, char32_t decimal_char,
                                               const export_::ExportProgress& progress);

}  // namespace fenwyr_files::data::writers
