#pragma once
// The mounting from a log recorded on the vehicle: the "From a log..." row
// that picks the log and reads it as the pane's job, the reading itself
// (the configuration at the log's head, its accelerometer and gyro channels
// turned back into samples, the still stretches among them), the list of
// stretches and the "Use" that records one as the level pose.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "haldora/file_picker.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n_text.hpp"
#include "imu_mapping/mapping_session.hpp"

namespace haldora::imu_mapping::from_log {

inline constexpr std::string_view kNotALog = "This doesn't look like a logger log (.zvd).";
inline constexpr std::string_view kConfigUnreadable = "This log's configuration can't be read.";
inline constexpr std::string_view kNoAccelerometer = "This log has no accelerometer channels.";
inline constexpr std::string_view kTooLittleData = "This log has too little accelerometer data.";
inline constexpr std::string_view kEncrypted = "encrypted logs (.zve) are not supported";
inline constexpr std::size_t kFewestSamples = 30;

// Reads the log at `path`: the result with its still stretches, or the
// text that says why not (the path as displayed leads file errors). An
// encrypted log is refused by its name before anything is read.
//
// The log is read in ranges of sectors on several threads, each making the
// samples of its range, and its still stretches searched as the samples
// come; the opening passes over the log run beside that reading, which
// starts again in the strict order when they find another one. How the log
// is cut up changes nothing in the result.
struct ReadTuning {
  std::uint64_t range_sectors = 0;  // sectors per range (0: the default)
  unsigned threads = 0;             // threads reading (0: the cores the process may use)
};
std::expected<FromLogResult, i18n::Text> read_log(const std::filesystem::path& path, const ReadTuning& tuning = {});

// The job: the dialog, then read_log; sends exactly one result (Cancelled
// when no file was chosen) and gives the busy slot back once the dialog
// closed.
using ReadLogArgs = file_picker::JobArgs<file_picker::FileDialog, PaneJobResult>;
void read_log_job(ReadLogArgs args);

// The log dialog over the GUI's template: "Logger log" (zvd), titled "Log
// recorded on the vehicle".
file_picker::FileDialog log_dialog(file_picker::FileDialog base);

// The "From a log..." button, busy ("Working…") while a pane job, a write
// or a cloud job runs; a click starts the job.
void show_from_log_row(ImuMappingSession& session, gui::DrawArea& area);
// Starts the job as the click does; nothing when it may not run.
void start_from_log(ImuMappingSession& session);

// The still stretches of the result, each with its "Use", or the note that
// the log has none; nothing without a result.
void show_from_log_result(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model);

// Records stretch `index` of the result as the only pose. With a logger
// configuration read, the pose is taken under its identifier and keeps its
// gyro only when the log was recorded under that same configuration.
void use_still_stretch(ImuMappingSession& session, std::size_t index, std::uint8_t model);

}  // namespace haldora::imu_mapping::from_log
