/*
 * Converts a JTD recording into one output file whose format follows from the path's extension.
 * convert_jtd checks that input and output differ, decodes the input and passes the recording to
 * write_jtd_output. From there BLF and the three trace formats use the CAN frames, while CSV,
 * Parquet and MAT use the channels, which are first copied into a ChannelStore. The output paths
 * share one rule: commit comes last, after the data has been written without an error.
 */
#include "fenwyr_files/jtd_convert.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <chrono>

#include <fmt/format.h>

#include "fenwyr_files/parquet_store.hpp"
#include "fenwyr_files/data/csv.hpp"
#include "fenwyr_files/data/transformer.hpp"
#include "platform/time_zone.hpp"

namespace fenwyr_files::jtd_convert {

namespace {

ZvdExportError io_error(export_::IoError e) { return ZvdExportError::write_failed(std::move(e)); }

}  // namespace

// Returns what follows the last dot in lower case, so "run.v2.CSV" gives "csv". A name without a
// dot, or with its only dot in front such as ".csv", gives an empty string, which write_jtd_output
// then reports as unsupported.
std::string output_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Compares exactly, so it needs lower case without the dot, as output_extension returns it. A
// known kind is not always writable: Mat also needs the callback in the options.
std::optional<OutputKind> output_kind(std::string_view ext) {
  if (ext == "csv") return OutputKind::Csv;
  if (ext == "parquet") return OutputKind::Parquet;
  if (ext == "mat") return OutputKind::Mat;
  if (ext == "asc") return OutputKind::Asc;
  if (ext == "trc") return OutputKind::Trc;
  if (ext == "cst") return OutputKind::Cst;
  if (ext == "blf") return OutputKind::Blf;
  return std::nullopt;
}

// Frame outputs fall back to a fixed date when the recording has no start, whereas channel outputs
// fall back to the current time through channel_start.
DateTime trace_start(const std::optional<DateTime>& start) {
  using namespace std::chrono;
  return start.value_or(DateTime{local_days{1970y / 1 / 1}});
}

std::vector<zvd::trace::JtdCanFrame> trace_frames(const std::vector<jtd::JtdFrame>& frames) {
  std::vector<zvd::trace::JtdCanFrame> out;
  out.reserve(frames.size());
  // The braces fill JtdCanFrame by position, so this order must follow the order of its members.
  for (const jtd::JtdFrame& f : frames) out.push_back({f.data, f.time, f.identifier, f.slot, f.dlc});
  return out;
}

// The mask keeps the 29 bits of a CAN identifier. The format is judged by value: 0x7FF is standard
// and 0x800 extended. That test uses the unmasked identifier, so a bit set above bit 28 also makes
// the frame extended.
blf::CanFrame can_frame(const jtd::JtdFrame& frame) {
  blf::CanFrame out;
  out.id = frame.identifier & 0x1FFFFFFF;
  out.extended = frame.identifier > 0x7FF;
  // Capped like the data in read_recording, so length and data agree when the DLC is above 8.
  out.length = std::min<std::uint8_t>(frame.dlc, 8);
  out.bus = frame.slot;
  out.data = frame.data;
  return out;
}

// Opens the BLF writer, appends one object per encoded frame and finishes. finish hands back the
// underlying stream, and the commit is made on that one. A failure at any step returns before the
// commit.
std::expected<void, ZvdExportError> write_blf(const std::vector<jtd::JtdFrame>& frames, DateTime start,
                                              export_::CancellableWriter writer) {
  auto opened = blf::BlfWriter<export_::CancellableWriter>::open(std::move(writer), start, false);
  if (!opened) return std::unexpected(io_error(std::move(opened.error())));
  blf::FrameEncoder encoder(false);
  for (const jtd::JtdFrame& frame : frames) {
    // Whole milliseconds give an exact nanosecond count; going through
    // seconds as a double would put 1,001 ms at 1,000,999 us.
    const std::uint64_t ts = std::uint64_t{frame.time} * 1'000'000;
    const auto object = encoder.encode(blf::BusFrame{can_frame(frame)}, ts);
    // The encoder gave nothing for this frame; it is left out and the export goes on.
    if (object.empty()) continue;
    if (auto r = opened->append_object(object, ts); !r) {
      return std::unexpected(io_error(std::move(r.error())));
    }
  }
  auto stream = std::move(*opened).finish();
  if (!stream) return std::unexpected(io_error(std::move(stream.error())));
  if (auto r = stream->commit(); !r) return std::unexpected(io_error(std::move(r.error())));
  return {};
}

// Writes the header, then the rows, then commits. Header and row text depend on the same mode, so
// a new mode needs a case in the switch below; without one its rows would be empty.
std::expected<void, ZvdExportError> write_trace(const std::vector<jtd::JtdFrame>& frames, DateTime start,
                                                trace::TraceMode mode, export_::CancellableWriter writer) {
  if (auto r = writer.write_all(std::string_view(trace::header_text(mode, start))); !r) {
    return std::unexpected(io_error(std::move(r.error())));
  }
  trace::TraceWriter rows(writer, start, mode);
  for (const zvd::trace::TraceRow& row : zvd::trace::jtd_frame_rows(trace_frames(frames))) {
    std::string text;
    switch (mode) {
      case trace::TraceMode::CanAscii:
        text = zvd::trace::asc_row_text(row, false);
        break;
      case trace::TraceMode::PcanTrace:
        text = zvd::trace::trc_row_text(row, false);
        break;
      case trace::TraceMode::CommaSeparated: {
        auto cst = zvd::trace::cst_row_text(row, false);
        // A row that this format cannot express fails the whole export before the commit.
        if (!cst) return std::unexpected(ZvdExportError::can_error_in_cst());
        text = std::move(*cst);
        break;
      }
    }
    if (auto r = trace::write_row(rows, text); !r) return std::unexpected(io_error(std::move(r.error())));
  }
  if (auto r = writer.commit(); !r) return std::unexpected(io_error(std::move(r.error())));
  return {};
}

DateTime channel_start(const std::optional<DateTime>& start, DateTime now) { return start.value_or(now); }

// Returns local wall-clock time, because a recording's own start is local time too. The offset is
// asked for at this very moment, as it can change during the year.
DateTime local_now() {
  using namespace std::chrono;
  const auto utc = time_point_cast<nanoseconds>(system_clock::now());
  const auto offset = platform::time_zone::utc_offset_at(floor<seconds>(utc));
  return DateTime{utc.time_since_epoch() + offset};
}

// Copies the channels into a store and empties the recording on the way: names and units are moved
// out and each sample list is freed after its copy, so the caller must not use the channels
// afterwards. Channels without samples get no column, and if no column results the call fails with
// no_channels().
std::expected<data::ChannelStore, ZvdExportError> channel_store(jtd::JtdRecording& recording,
                                                                const export_::ConvertSettings& settings,
                                                                std::string_view csv_format, DateTime now) {
  data::ChannelStore store;
  store.measurement = recording.title;
  store.spill_folder = settings.temp_folder;
  store.keep_in_memory = settings.keep_in_memory;
  store.start = channel_start(recording.start, now);
  if (settings.resampling) {
    store.resample = *settings.resampling;
    store.resample->previous_at_sample_time = settings.legacy_mode;
    if (store.resample->axis == data::TimeAxisStart::FirstSampleInFile) {
      // "first sample in file" means the recording's first sample over all
      // channels, so every channel's grid starts at the same time.
      double first = std::numeric_limits<double>::infinity();
      for (const jtd::JtdChannel& channel : recording.channels) {
        // A NaN time compares false in std::min and leaves first as it was.
        for (const auto& sample : channel.samples) first = std::min(first, sample.first);
      }
      // first is still infinite if no channel has a sample; the grid then starts at 0.
      store.resample->file_first_time = std::isfinite(first) ? first : 0.0;
    }
  }

  double end_time = 0.0;
  std::uint64_t number = 0;
  for (jtd::JtdChannel& channel : recording.channels) {
    // Counted before the empty check, so a column keeps its channel's position: if the second of
    // three channels is empty, the others are numbered 1 and 3.
    ++number;
    if (channel.samples.empty()) continue;
    auto index = data::add_column(store, number, std::move(channel.name), std::move(channel.unit));
    if (!index) return std::unexpected(io_error(std::move(index.error())));
    data::StoreChannel& target = store.channels[*index];
    for (const auto& [time, value] : channel.samples) {
      if (auto r = data::transformer::push_sample(target, time, value); !r) {
        return std::unexpected(io_error(std::move(r.error())));
      }
      if (time > end_time) end_time = time;  // NaN times compare false
    }
    // The samples live in the store now.
    std::vector<std::pair<double, double>>().swap(channel.samples);
  }
  // Runs after all channels are filled, because each one is finished with the end time of the
  // whole recording and not with its own.
  if (store.resample) {
    for (data::StoreChannel& channel : store.channels) {
      if (auto r = data::transformer::finish_channel(channel, end_time); !r) {
        return std::unexpected(io_error(std::move(r.error())));
      }
    }
  }
  if (store.channels.empty()) return std::unexpected(ZvdExportError::no_channels());
  // A substring match, so the marker may stand anywhere in the format name.
  store.full_date_time = csv_format.find("_FullDateTime") != std::string_view::npos;
  return store;
}

// The flavour in csv_format picks the writer. An error from it is returned before the commit.
std::expected<void, ZvdExportError> write_csv(data::ChannelStore& store, const export_::ConvertSettings& settings,
                                              std::string_view csv_format, export_::CancellableWriter writer) {
  namespace w = data::writers;
  const export_::ExportProgress silent;
  std::expected<void, export_::IoError> written;
  switch (w::parse_csv_flavour(csv_format).flavour) {
    case w::CsvFlavour::Regional:
      written = w::write_regional_sv(store, writer, store.full_date_time, settings.list_separator,
                                     settings.decimal_separator, silent);
      break;
    case w::CsvFlavour::InfluxDb:
      written = w::write_influxdb_csv(store, writer, silent);
      break;
    case w::CsvFlavour::Varimo:
      written = w::write_varimo_csv(store, writer, store.full_date_time, settings.legacy_mode, silent);
      break;
  }
  if (!written) return std::unexpected(io_error(std::move(written.error())));
  if (auto r = writer.commit(); !r) return std::unexpected(io_error(std::move(r.error())));
  return {};
}

std::expected<void, ZvdExportError> write_parquet(data::ChannelStore& store, export_::CancellableWriter writer) {
  // The writer goes in by move and comes back on success, so the commit must use the returned one.
  auto written = parquet_export::write_parquet(std::move(writer), store, export_::ExportProgress{});
  if (!written) return std::unexpected(ZvdExportError::parquet(written.error().text()));
  if (auto r = written->commit(); !r) return std::unexpected(io_error(std::move(r.error())));
  return {};
}

// Rejects an unknown format, or Mat without a callback, before any other work. Frame formats then
// go through frame_output, and the rest through the channel store.
std::expected<void, ZvdExportError> write_jtd_output(jtd::JtdRecording recording,
                                                     const export_::ConvertSettings& settings,
                                                     const std::filesystem::path& path, std::string_view csv_format,
                                                     const JtdOutputOptions& options) {
  const std::string ext = output_extension(path);
  const auto kind = output_kind(ext);
  if (!kind || (*kind == OutputKind::Mat && !options.mat)) {
    return std::unexpected(ZvdExportError::unsupported_format(ext));
  }
  // The output is opened after the store is built, so that a recording
  // without data fails as such before anything is created.
  const auto open = [&path]() -> std::expected<export_::CancellableWriter, ZvdExportError> {
    auto w = export_::create_cancellable_writer(path, std::nullopt);
    if (!w) return std::unexpected(io_error(std::move(w.error())));
    return std::move(*w);
  };

  const auto frame_output = [&](auto write) -> std::expected<void, ZvdExportError> {
    auto writer = open();
    if (!writer) return std::unexpected(std::move(writer.error()));
    const DateTime start = trace_start(recording.start);
    // Start and frames are taken out before the reset below, which frees the channel samples that
    // frame formats do not use.
    const std::vector<jtd::JtdFrame> frames = std::move(recording.frames);
    recording = {};
    return write(frames, start, std::move(*writer));
  };
  switch (*kind) {
    case OutputKind::Blf:
      return frame_output([](const auto& f, DateTime s, export_::CancellableWriter w) { return write_blf(f, s, std::move(w)); });
    case OutputKind::Asc:
    case OutputKind::Trc:
    case OutputKind::Cst: {
      const auto mode = *kind == OutputKind::Asc   ? trace::TraceMode::CanAscii
                        : *kind == OutputKind::Trc ? trace::TraceMode::PcanTrace
                                                   : trace::TraceMode::CommaSeparated;
      return frame_output([mode](const auto& f, DateTime s, export_::CancellableWriter w) {
        return write_trace(f, s, mode, std::move(w));
      });
    }
    // Csv, Parquet and Mat leave the switch here and share the path through the channel store.
    default:
      break;
  }

  auto store = channel_store(recording, settings, csv_format, options.now ? *options.now : local_now());
  // channel_store has already drained the channels; the reset also frees the frames. The error
  // check can follow it because store does not depend on the recording.
  recording = {};
  if (!store) return std::unexpected(std::move(store.error()));
  auto writer = open();
  if (!writer) return std::unexpected(std::move(writer.error()));
  if (*kind == OutputKind::Csv) return write_csv(*store, settings, csv_format, std::move(*writer));
  if (*kind == OutputKind::Parquet) return write_parquet(*store, std::move(*writer));
  // The callback writes through the borrowed writer, and the commit stays here, so a failed
  // callback leaves the output uncommitted.
  if (auto r = options.mat(*store, *writer); !r) return r;
  if (auto r = writer->commit(); !r) return std::unexpected(io_error(std::move(r.error())));
  return {};
}

// Returns a message if both paths name the same file, otherwise nullopt. The first test compares
// path elements as text and needs no file access. An output that does not exist yet cannot clash;
// for an existing one both paths are resolved, so symbolic links or ".." do not hide a match.
std::optional<std::string> same_file_text(const std::filesystem::path& input, const std::filesystem::path& output) {
  static const std::string kSame = "The output is the input file";
  if (std::equal(input.begin(), input.end(), output.begin(), output.end())) return kSame;
  std::error_code ec;
  if (!std::filesystem::exists(output, ec)) return std::nullopt;
  std::error_code ea;
  std::error_code eb;
  const auto a = std::filesystem::canonical(input, ea);
  const auto b = std::filesystem::canonical(output, eb);
  // If neither path can be resolved they are treated as the same file, which stops the conversion.
  // If just one fails they count as different.
  if ((ea && eb) || (!ea && !eb && a == b)) return kSame;
  return std::nullopt;
}

// Chains the stages and turns the first error into text. The input is read and decoded in full
// before write_jtd_output opens the output.
std::expected<void, std::string> convert_jtd(const std::filesystem::path& input, const std::filesystem::path& output,
                                             const export_::ConvertSettings& settings, std::string_view csv_format,
                                             const JtdOutputOptions& options) {
  if (auto same = same_file_text(input, output)) return std::unexpected(std::move(*same));
  auto file = jtd::JtdFile::open(input);
  if (!file) return std::unexpected(file.error().text());
  auto recording = jtd::read_recording(std::move(*file));
  if (!recording) return std::unexpected(recording.error().text());
  if (auto r = write_jtd_output(std::move(*recording), settings, output, csv_format, options); !r) {
    return std::unexpected(r.error().text());
  }
  return {};
}

}  // namespace fenwyr_files::jtd_convert
