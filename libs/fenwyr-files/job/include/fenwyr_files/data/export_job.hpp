#pragma once
// The desktop program's export of one recorded log: to a measurement file
// (MF4, MAT, a CSV flavour, Parquet, a bus trace, a copy of the log) or to an
// InfluxDB server as line protocol.
//
// A file export writes into a new hidden file beside the output, created
// exclusively and written through the descriptor that created it, and moves
// it over the output only when everything succeeded: a failed or cancelled
// export leaves the output as it was and no work file behind.
//
// Runs on a background job's worker thread; only the cancel flag in the
// conversion settings and the progress callback cross to other threads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/date.hpp"
#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "fenwyr_files/export/settings.hpp"
#include "haldora/logs/export_formats.hpp"
#include "haldora_services/influxdb.hpp"
#include "platform/key_store.hpp"
#include "platform/locale.hpp"

namespace fenwyr_files::data::writers {

using export_::ConvertSettings;
using export_::ExportProgress;
using export_::ExportSelection;
using haldora_services::influxdb::InfluxDbBatch;
using haldora_services::influxdb::InfluxDbSettings;

inline constexpr std::string_view kNoChannels = "There is no data channels to export!";
inline constexpr std::string_view kStartOutOfRange = "the log's start time is out of range";
inline constexpr std::string_view kSendingStage = "Sending to the InfluxDB server...";
// The measurement of an upload whose store has no name.
inline constexpr std::string_view kDefaultMeasurement = "Kolven";
// Channel keys below this are the logger's own channels: never filtered.
inline constexpr std::uint64_t kFirstSignalKey = std::uint64_t{1} << 30;

struct LogExportRequest {
  // The channels the user chose (keys as the channel extraction gives them);
  // none: every channel.
  std::optional<std::set<std::uint64_t>> selected_keys;
  std::filesystem::path log_path;
  std::filesystem::path output_path;  // unused for an upload
  // The CSV flavour name, with "_FullDateTime" for rows with the full date.
  std::string csv_layout;
  std::optional<std::vector<std::uint16_t>> block_uids;
  // Present: upload to this server instead of writing a file.
  std::optional<InfluxDbSettings> influxdb_target;
  std::optional<ResampleSettings> resampling;
  const haldora::logs::ExportFormat* format = &haldora::logs::kExportFormats[0];
  // Replaces the log's own start time (a local wall-clock time).
  std::optional<fenwyr_core::date::DateTime> start_time;
  bool use_mf4_compression = false;
};

// Hands one batch of line protocol to the server; tests and benchmarks
// replace it.
using BatchSender =
    std::function<std::expected<void, std::string>(InfluxDbBatch& batch, std::string_view text, std::uint64_t lines)>;

// What the job reaches outside the log and the settings.
struct ExportJobServices {
  // Holds this PC's key container for encrypted logs.
  const platform::key_store::KeyStore* keys = nullptr;
  // The user's separators; none: the system's.
  const platform::locale::LocaleInfo* locale = nullptr;
  // Empty: haldora_services::influxdb::send_batch.
  BatchSender send_batch;
};

// Exports one log. Success carries the text to show (an upload's count of
// values and its target), failure the sentence for the user. `settings` is
// completed here and read by the converters; its cancel flag is this
// export's.
std::expected<std::optional<std::string>, std::string> export_logs(const LogExportRequest& request,
                                                                   const ExportSelection* full_set,
                                                                   ConvertSettings& settings,
                                                                   const ExportProgress& progress,
                                                                   const ExportJobServices& services);

// The decoding set for a chosen set of keys, in the order of the full set: a
// message keeps its chosen signals (and its multiplexor when a chosen signal
// depends on it), a frame its chosen signals; entries with none are left out.
ExportSelection narrowed_selection(const ExportSelection& full_set, const std::set<std::uint64_t>& keys);

// Removes the channels of decoded signals (key 2^30 and above) that are not
// among `keys`; the rest keep their order.
void drop_unchosen_channels(ChannelStore& store, const std::set<std::uint64_t>& keys);

// Writes a filled store into `file` in the request's channel format
// (Parquet, MAT, or a CSV flavour by the format's layout word) through a
// 1 MiB buffer that does not look at the cancel flag; the caller checks it
// afterwards. Gives the failure's text.
std::expected<void, std::string> write_store(ChannelStore& store, const LogExportRequest& request,
                                             std::unique_ptr<export_::OutputFile> file, bool legacy_mode,
                                             const ExportProgress& progress,
                                             const platform::locale::LocaleInfo& locale);

// The instant of a local wall-clock start time in nanoseconds since
// 1970-01-01 UTC: of two instants (clocks turned back) the earlier, a skipped
// time with the offset of three hours before, else the time read as UTC.
// Fails with kStartOutOfRange when the count does not fit 64 bits.
std::expected<std::int64_t, std::string> start_instant_ns(fenwyr_core::date::DateTime local);

// A row's time stamp: the start plus the seconds in nanoseconds (rounded,
// halves away from zero; NaN counts as 0), held at the 64-bit limits.
std::int64_t row_time_ns(std::int64_t start_ns, double seconds);

// A name as line protocol can carry it. The server reads a backslash before
// a blank, comma or "=" as escaping that character, refuses a value that
// ends in one, and keeps a pair of backslashes as two; such backslashes
// (also one before another backslash or a control character) become "/".
// Every other backslash stays as it is.
std::string sendable_name(std::string_view name);

// Sends the store's finite values as line protocol, one line per value, in
// batches of the upload's limits. Gives the number of lines the server
// accepted, or the failure's text.
std::expected<std::uint64_t, std::string> send_to_influxdb(ChannelStore& store, InfluxDbBatch& batch,
                                                           const ExportProgress& progress,
                                                           const BatchSender& send = {});

}  // namespace fenwyr_files::data::writers
