#pragma once
// The logs pane's state: one log opened from disk, what its name and
// configuration say, the databases assigned to its buses, the one job and
// the one file dialog the pane may run, and the messages those jobs send
// back. The program keeps one pane for its whole run.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export_options/options.hpp"
#include "sd/request.hpp"
#include "export_options/state.hpp"
#include "haldora/common/progress.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "logs/bus_database_map.hpp"
#include "logs/export_log.hpp"
#include "zvd/reader.hpp"
#include "zvd/reader/stats.hpp"

namespace haldora::logs {

// What the open job learnt of a log.
struct LoadedLog {
  std::filesystem::path path;
  std::string serial;
  std::string start_text;  // "%Y-%m-%d %H:%M:%S" of the reader's start time
  std::vector<std::uint8_t> can_buses;  // ascending, each once
  std::vector<std::uint8_t> lin_buses;  // ascending, each once
  std::uint64_t file_size = 0;
  std::size_t block_count = 0;
  bool name_has_start_time = false;
  friend bool operator==(const LoadedLog&, const LoadedLog&) = default;
};

// The Export menu's entries: the SD card's download formats but the ZVD
// copy (a log is never converted into its own format here).
using ConversionFormat = sd::DownloadFormat;
inline constexpr std::span<const ConversionFormat> kConversionFormats = std::span(sd::kDownloadFormats).subspan(1);

// One conversion as the Export menu asks for it.
struct ConversionRequest {
  std::filesystem::path log;
  ConversionOptions options;
  std::string extension;
  // Replaces the start time of the log's name; none keeps that one.
  std::optional<zvd::reader::LocalDateTime> start_time;
};

// The messages of the dialog jobs.
namespace pick {
struct OpenLog {
  std::filesystem::path path;
};
struct MergeLogs {
  std::vector<std::filesystem::path> logs;
  std::filesystem::path destination;
};
struct ConvertTo {
  std::filesystem::path destination;
  ConversionRequest request;
};
// A dialog was cancelled.
struct Nothing {};
struct Failed {
  std::string text;
};
}  // namespace pick
using LogsPick = std::variant<pick::OpenLog, pick::MergeLogs, pick::ConvertTo, pick::Nothing, pick::Failed>;

// The messages of the work jobs.
namespace result {
struct Saved {
  std::filesystem::path destination;
  zvd::reader::ReadStats stats;
};
struct Message {
  std::string text;
};
struct Merged {
  std::filesystem::path destination;
  std::size_t count = 0;
};
struct LogReady {
  LoadedLog log;
};
struct Failed {
  i18n::Text text;
};
}  // namespace result
using LogsJobResult =
    std::variant<result::Saved, result::Message, result::Merged, result::LogReady, result::Failed>;

// The pane's one work job.
struct LogsJob {
  file_picker::JobSlot<LogsJobResult> slot;
  // The log the running job opens, when it is the open job.
  std::optional<std::filesystem::path> opening;
  // Shared with the job: its progress and its cancel flag.
  std::shared_ptr<common::JobProgress> progress;
};

struct LogsPane {
  export_options::ExportWindowState export_window = export_options::new_export_window_state();
  BusDatabaseMap bus_databases = new_bus_database_map({}, {});
  LogsJob job;
  bool job_cancellable = false;
  std::string message;
  // What `message` was made from when values fill it (the English pattern
  // and the values), so it is drawn in the language shown while it is not
  // replaced; a fixed sentence is looked up as it is drawn anyway.
  struct MessageSource {
    std::string made;
    i18n::Text text;
  };
  std::optional<MessageSource> message_source;
  export_options::StartTimeEntry start_time;
  std::optional<LoadedLog> loaded_log;
  std::optional<std::filesystem::path> failed_log;
  file_picker::JobSlot<LogsPick> dialog;
  std::size_t last_format = 0;  // into kConversionFormats
  bool show_export_settings = false;
  bool compress_mdf4 = false;
  bool message_is_warning = false;
};

// The message in the current language.
std::string shown_message(const LogsPane& pane);

// A job runs or a dialog is open: every action of the pane waits.
inline bool is_busy(const LogsPane& pane) { return !pane.job.slot.empty() || !pane.dialog.empty(); }

}  // namespace haldora::logs
