#include "fenwyr_files/parquet_store.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "fenwyr_files/data/sliced_rows.hpp"
#include "fenwyr_files/data/writers.hpp"

namespace fenwyr_files::parquet_export {

namespace {
// Rows between two looks at the progress.
constexpr std::uint64_t kRowsPerProgress = 64;
}  // namespace

std::vector<std::string> unique_column_names(const data::ChannelStore& store) {
  return data::writers::unique_names(store);
}

std::int32_t progress_percent(double progress) {
  const double p = progress * 100.0;
  if (std::isnan(p)) return 0;
  if (p >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (p <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(p);
}

std::expected<export_::CancellableWriter, ParquetExportError> write_parquet(
    export_::CancellableWriter sink, data::ChannelStore& store, const export_::ExportProgress& progress) {
  progress.report(export_::Percent{0});
  progress.report(export_::Stage{"Writing Apache Parquet data..."});

  if (auto r = data::start_reading(store); !r) return std::unexpected(ParquetExportError::io(std::move(r.error())));

  {
    CancellableSink out(sink);
    const std::vector<std::string> names = unique_column_names(store);
    auto writer = RowWriter::open(
        out, names, store.full_date_time ? std::optional<fenwyr_core::date::DateTime>(store.start) : std::nullopt,
        store.threads);
    if (!writer) return std::unexpected(ParquetExportError::parquet(std::move(writer.error())));

    // Rows are read on the slice threads where the store may use threads.
    auto started = data::writers::sliced_rows(store);
    if (!started) return std::unexpected(ParquetExportError::io(std::move(started.error())));
    const std::unique_ptr<data::writers::SlicedRows> sliced = std::move(*started);
    std::vector<double> row;
    row.reserve(names.size() + 1);
    // The slices' parts of a row go straight to the columns, not through
    // a row first.
    std::vector<const double*> parts(sliced ? sliced->streams() : 0);
    std::optional<std::int32_t> reported;
    std::uint64_t rows = 0;
    for (;;) {
      if (sliced) {
        double time = 0.0;
        auto more = sliced->next_parts(time, parts.data(), nullptr);
        if (!more) return std::unexpected(ParquetExportError::io(std::move(more.error())));
        if (!*more) break;
        auto r = writer->push_row_by(time, [&](std::vector<std::vector<double>>& columns) {
          sliced->append_to(parts.data(), columns);
        });
        if (!r) return std::unexpected(ParquetExportError::parquet(std::move(r.error())));
      } else {
        auto more = data::next_row(store, row);
        if (!more) return std::unexpected(ParquetExportError::io(std::move(more.error())));
        if (!*more) break;
        if (row.empty()) continue;  // next_row always gives the time first
        const std::span<const double> values = std::span<const double>(row).subspan(1);
        if (auto r = writer->push_row(row[0], values); !r)
          return std::unexpected(ParquetExportError::parquet(std::move(r.error())));
      }
      // The percentage moves slowly over millions of rows: only changes are
      // worth an event, and working it out (over every channel) only every
      // few rows.
      if (++rows % kRowsPerProgress != 0) continue;
      const std::int32_t percent = progress_percent(sliced ? sliced->progress() : data::read_progress(store));
      if (percent != reported) {
        progress.report(export_::Percent{percent});
        reported = percent;
      }
    }
    if (auto r = writer->finish(); !r) return std::unexpected(ParquetExportError::parquet(std::move(r.error())));
  }
  progress.report(export_::Percent{100});
  return sink;
}

}  // namespace fenwyr_files::parquet_export
