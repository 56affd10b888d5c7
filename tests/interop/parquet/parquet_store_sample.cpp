// Writes Parquet files with write_parquet from a small channel store, as a
// log export does (through the cancellable writer, committed at the end).
// The samples follow formulas check_parquet_store.py computes on its own:
//   channel 0 "Speed": times r * 0.01 (r < 1000), value r * 1.5;
//   channel 1 "Speed": times r * 0.02 (r < 500), value -r;
//   channel 2 "Time":  times 0.005 + r * 0.01 (r < 100), value r * 0.25.
// store.parquet has the time in seconds; store_dates.parquet the local date
// and time in milliseconds from a start of 2026-12-16 00:00:00; the first
// store also spills its columns to files, the second keeps them in memory.
//
// Usage: parquet_store_sample <folder>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/data/transformer.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/parquet_store.hpp"

namespace data = fenwyr_files::data;

namespace {

bool fill(data::ChannelStore& s) {
  auto a = data::add_column(s, 1, "Speed", "km/h");
  auto b = data::add_column(s, 2, "Speed", "km/h");
  auto c = data::add_column(s, 3, "Time", "s");
  if (!a || !b || !c) return false;
  for (int r = 0; r < 1000; ++r)
    if (!data::transformer::push_sample(s.channels[*a], r * 0.01, r * 1.5)) return false;
  for (int r = 0; r < 500; ++r)
    if (!data::transformer::push_sample(s.channels[*b], r * 0.02, -r)) return false;
  for (int r = 0; r < 100; ++r)
    if (!data::transformer::push_sample(s.channels[*c], 0.005 + r * 0.01, r * 0.25)) return false;
  return true;
}

bool write(const std::filesystem::path& path, bool dates, bool spill) {
  data::ChannelStore s;
  s.keep_in_memory = !spill;
  s.spill_folder = path.parent_path();
  s.full_date_time = dates;
  s.start = std::chrono::local_days{std::chrono::year{2026} / 12 / 16};
  if (!fill(s)) return false;
  auto stream = fenwyr_files::export_::create_cancellable_writer(path, fenwyr_files::export_::ExportCancel());
  if (!stream) return false;
  auto done = fenwyr_files::parquet_export::write_parquet(std::move(*stream), s, {});
  if (!done) {
    std::fprintf(stderr, "parquet_store_sample: %s\n", done.error().text().c_str());
    return false;
  }
  return static_cast<bool>(done->commit());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parquet_store_sample <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  if (!write(dir / "store.parquet", false, true) || !write(dir / "store_dates.parquet", true, false)) return 1;
  return 0;
}
