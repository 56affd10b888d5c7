// A JTD recording from hostile bytes through every output of the conversion:
// the three text traces, BLF, and the channel store written as CSV (the
// flavour, and whether the channels are resampled, picked by the last byte).
// Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fenwyr_files/jtd.hpp"
#include "fenwyr_files/jtd_convert.hpp"
#include "memory_output.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace jc = fenwyr_files::jtd_convert;
  namespace jtd = fenwyr_files::jtd;
  if (size == 0) return 0;
  const std::uint8_t choice = data[size - 1];
  auto file = jtd::JtdFile::from_bytes(std::vector<std::uint8_t>(data, data + size));
  if (!file) return 0;
  auto recording = jtd::read_recording(std::move(*file));
  if (!recording) return 0;

  const auto start = jc::trace_start(recording->start);
  using fenwyr_files::trace::TraceMode;
  for (auto mode : {TraceMode::CanAscii, TraceMode::PcanTrace, TraceMode::CommaSeparated}) {
    (void)jc::write_trace(recording->frames, start, mode, memory_output::writer());
  }
  (void)jc::write_blf(recording->frames, start, memory_output::writer());

  fenwyr_files::export_::ConvertSettings settings;
  settings.keep_in_memory = true;
  if (choice & 4) {
    fenwyr_files::data::ResampleSettings grid;
    // Hours: a finer grid over the times of a hostile recording gives
    // millions of rows, which is what the input asks for, not a fault, and
    // would only slow the fuzzing down.
    grid.rate_ms = 3'600'000 * (1 + (choice >> 4));
    settings.resampling = grid;
    settings.legacy_mode = (choice & 8) != 0;
  }
  const char* const formats[] = {"", "Regional", "InfluxDB", "_FullDateTime"};
  const char* format = formats[choice & 3];
  const fenwyr_core::date::DateTime now{std::chrono::seconds(1'700'000'000)};
  auto store = jc::channel_store(*recording, settings, format, now);
  if (store) (void)jc::write_csv(*store, settings, format, memory_output::writer());
  return 0;
}
