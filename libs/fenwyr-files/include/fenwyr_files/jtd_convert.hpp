#pragma once
// Writing a decoded JTD recording in the format its output extension names:
// the channels as CSV (three flavours), Parquet or MAT through a channel
// store, the recorded CAN frames as a CAN ASCII, PCAN or comma-separated
// trace or as BLF. The console's convert-file command hands JTD inputs to
// convert_jtd.
//
// The console shows no progress and cannot cancel, so nothing here reports
// progress or looks at a cancel flag.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/date.hpp"
#include "fenwyr_files/blf.hpp"
#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/export/settings.hpp"
#include "fenwyr_files/jtd.hpp"
#include "fenwyr_files/text_trace.hpp"
#include "zvd/channels.hpp"
#include "zvd/trace.hpp"

namespace fenwyr_files::jtd_convert {

using DateTime = fenwyr_core::date::DateTime;
using zvd::zvd::ZvdExportError;

enum class OutputKind { Csv, Parquet, Mat, Asc, Trc, Cst, Blf };

// The text after the last "." of the path's file name, ASCII letters
// lowered; empty for a name without a dot, a name whose only dot leads it,
// and "..".
std::string output_extension(const std::filesystem::path& path);

// The kind a lowered extension names: "csv", "parquet", "mat", "asc",
// "trc", "cst" or "blf".
std::optional<OutputKind> output_kind(std::string_view extension);

// Start of the bus traces and BLF: the recording's, or 1970-01-01 00:00:00.
DateTime trace_start(const std::optional<DateTime>& start);

// --- Bus traces and BLF -------------------------------------------------------

// The frames as the trace-row code takes them.
std::vector<zvd::trace::JtdCanFrame> trace_frames(const std::vector<jtd::JtdFrame>& frames);

// The BLF CAN message of one recorded frame: the identifier's low 29 bits,
// extended above 0x7FF, at most 8 data bytes, received, on bus `slot`.
blf::CanFrame can_frame(const jtd::JtdFrame& frame);

// Writes the frames as a BLF file through `writer` (objects padded), then
// commits it. Frame times are milliseconds from the recording's first record.
std::expected<void, ZvdExportError> write_blf(const std::vector<jtd::JtdFrame>& frames, DateTime start,
                                              export_::CancellableWriter writer);

// Writes the trace header of `mode` and one row per frame, then commits.
std::expected<void, ZvdExportError> write_trace(const std::vector<jtd::JtdFrame>& frames, DateTime start,
                                                trace::TraceMode mode, export_::CancellableWriter writer);

// --- Channel outputs (CSV, Parquet, MAT) ------------------------------------

// Start of the channel outputs: the recording's, or `now` (the current local
// date and time).
DateTime channel_start(const std::optional<DateTime>& start, DateTime now);

// The computer's local date and time now (through the system time zone).
DateTime local_now();

// A channel store of the recording's channels (taken out of the recording):
// channels numbered from 1 in order, a channel without samples skipped but
// its number used up; the title as measurement; the settings' spill folder,
// keep_in_memory and resampling (previous_at_sample_time from legacy_mode),
// every channel finished at the largest sample time when resampling; the
// full-date flag when `csv_format` holds "_FullDateTime". NoChannels when
// no channel has samples; a column failure is an Io error.
std::expected<data::ChannelStore, ZvdExportError> channel_store(jtd::JtdRecording& recording,
                                                                const export_::ConvertSettings& settings,
                                                                std::string_view csv_format, DateTime now);

// Writes the store as CSV in the flavour `csv_format` names ("Regional",
// "InfluxDB", anything else Varimo) through `writer`, then commits it.
std::expected<void, ZvdExportError> write_csv(data::ChannelStore& store, const export_::ConvertSettings& settings,
                                              std::string_view csv_format, export_::CancellableWriter writer);

// Writes the store as Parquet through `writer`, then commits it.
std::expected<void, ZvdExportError> write_parquet(data::ChannelStore& store, export_::CancellableWriter writer);

// --- The whole conversion ------------------------------------------------------

// The MAT writer lives in a library above this one: the caller supplies it.
// It writes the filled store through the writer; the commit follows here.
using StoreWriter =
    std::function<std::expected<void, ZvdExportError>(data::ChannelStore&, export_::CancellableWriter&)>;

struct JtdOutputOptions {
  // The start of channel outputs of a recording without one; absent: the
  // current local date and time.
  std::optional<DateTime> now;
  StoreWriter mat;
};

// Writes the recording (taken over) into `path` in the format its extension
// names. The output appears under its name only once complete. Extensions
// other than csv, parquet, mat, asc, trc, cst and blf (and mat without a MAT
// writer) are UnsupportedFormat, refused before any file is created.
std::expected<void, ZvdExportError> write_jtd_output(jtd::JtdRecording recording,
                                                     const export_::ConvertSettings& settings,
                                                     const std::filesystem::path& path, std::string_view csv_format,
                                                     const JtdOutputOptions& options);

// "The output is the input file" when both paths name one file: equal
// component by component, or, when the output exists, equal once made
// canonical (or neither can be made canonical).
std::optional<std::string> same_file_text(const std::filesystem::path& input, const std::filesystem::path& output);

// The console's conversion of one JTD (or JTS) file: the same-file guard,
// reading the recording, and write_jtd_output. The failure's text otherwise.
std::expected<void, std::string> convert_jtd(const std::filesystem::path& input, const std::filesystem::path& output,
                                             const export_::ConvertSettings& settings, std::string_view csv_format,
                                             const JtdOutputOptions& options);

}  // namespace fenwyr_files::jtd_convert
