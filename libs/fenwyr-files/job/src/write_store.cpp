// A filled channel store written in one of the channel formats.

#include <utility>

#include "fenwyr_files/common.hpp"
#include "fenwyr_files/data/csv.hpp"
#include "fenwyr_files/data/export_job.hpp"
#include "fenwyr_files/parquet_store.hpp"
#include "matlab/lib.hpp"

namespace fenwyr_files::data::writers {

// Picks a writer by the format's extension, then by its layout, runs it over the filled store into
// the given file and commits that file only after the writer succeeded. An error from any step
// comes back as text, and a failed write returns before the commit.
std::expected<void, std::string> write_store(ChannelStore& store, const LogExportRequest& request,
                                             std::unique_ptr<export_::OutputFile> file, bool legacy_mode,
                                             const ExportProgress& progress,
                                             const platform::locale::LocaleInfo& locale) {
  using platform::locale::LocaleItem;
  const haldora::logs::ExportFormat& format = *request.format;
  // An absent extension or layout becomes empty text, matches no branch below and so ends at the
  // Varimo writer.
  const std::string_view extension = format.extension.value_or(std::string_view());
  const std::string_view layout = format.layout.value_or(std::string_view());
  const bool full_date_time = request.csv_layout.find("_FullDateTime") != std::string::npos;
  store.full_date_time = full_date_time;

  // No cancel flag: the job looks at it once the whole store is written.
  export_::CancellableWriter out(std::move(file), std::nullopt);
  // Starts out as success, so the Parquet branch, which returns its own errors, can leave it
  // untouched.
  std::expected<void, IoError> written;
  if (extension == "parquet") {
    auto done = parquet_export::write_parquet(std::move(out), store, progress);
    if (!done) return std::unexpected(done.error().text());
    // write_parquet takes the writer over and hands it back on success; it must return to out for
    // the shared commit below.
    out = std::move(*done);
  } else if (extension == "mat") {
    written = matlab::lib::write_mat(out, store, matlab::lib::header_text(), progress, matlab::lib::CancelCheck::None);
  } else if (layout == "Regional") {
    // A locale that gives no separator falls back to comma and point.
    const char32_t separator = common::locale_char(locale, LocaleItem::ListSeparator).value_or(U',');
    const char32_t decimal = common::locale_char(locale, LocaleItem::DecimalSeparator).value_or(U'.');
    written = write_regional_sv(store, out, full_date_time, separator, decimal, progress);
  } else if (layout == "InfluxDB") {
    written = write_influxdb_csv(store, out, progress);
  } else {
    written = write_varimo_csv(store, out, full_date_time, legacy_mode, progress);
  }
  if (!written) return std::unexpected(written.error().text());
  if (auto c = out.commit(); !c) return std::unexpected(c.error().text());
  return {};
}

}  // namespace fenwyr_files::data::writers
