// Writes one small store in every CSV flavour into the folder given as the
// first argument, plus truth.txt: every sample as "channel time value" in
// hexadecimal floating point, so the checker compares exact numbers.
//
// The store is spilled to temporary files below that folder, as the console
// does it.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fenwyr_files/data/csv.hpp"
#include "fenwyr_files/data/transformer.hpp"

namespace data = fenwyr_files::data;
namespace w = fenwyr_files::data::writers;
namespace fx = fenwyr_files::export_;
using namespace std::chrono;

namespace {

struct Sample {
  std::size_t channel;
  double time;
  double value;
};

const std::vector<std::pair<std::string, std::string>> kChannels = {
    {"Speed", "km/h"}, {"Temp", "\u00B0C"}, {"Flag", ""}, {"Pressure", "Pa"}};

std::vector<Sample> samples() {
  std::vector<Sample> out;
  for (int i = 0; i < 200; ++i) {
    const double t = i * 0.01;
    out.push_back({0, t, std::sin(i * 0.1) * 120.0 + 0.125});
    if (i % 3 == 0) out.push_back({1, t, -40.0 + i * 0.37});
    if (i % 7 == 0) out.push_back({2, t, static_cast<double>(i % 2)});
  }
  // A channel on its own times, with very small and very large values.
  for (int i = 0; i < 50; ++i) out.push_back({3, 0.005 + i * 0.04, (i % 2 ? 1.5e-7 : 2.5e20) * (i + 1)});
  return out;
}

bool write_one(const std::filesystem::path& path, data::ChannelStore& store, const auto& write) {
  auto out = fx::create_cancellable_writer(path, std::nullopt);
  if (!out) return false;
  auto r = write(*out);
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), r.error().text().c_str());
    return false;
  }
  (void)store;
  return out->commit().has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: csv_write_sample <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];

  data::ChannelStore store;
  store.keep_in_memory = false;
  store.spill_folder = folder / "spill";
  store.measurement = "bench run";
  store.start = fenwyr_core::date::DateTime{local_days{year{2026} / 12 / 16}} + hours{11} + minutes{57} +
                seconds{29};
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    if (!data::add_column(store, i, kChannels[i].first, kChannels[i].second)) return 1;
  }
  std::ofstream truth(folder / "truth.txt");
  for (const auto& s : samples()) {
    if (!data::transformer::push_sample(store.channels[s.channel], s.time, s.value)) return 1;
    char line[128];
    std::snprintf(line, sizeof line, "%zu %a %a\n", s.channel, s.time, s.value);
    truth << line;
  }
  truth.close();

  const fx::ExportProgress quiet;
  bool ok = true;
  ok &= write_one(folder / "varimo.csv", store,
                  [&](auto& o) { return w::write_varimo_csv(store, o, false, false, quiet); });
  ok &= write_one(folder / "varimo_full.csv", store,
                  [&](auto& o) { return w::write_varimo_csv(store, o, true, false, quiet); });
  ok &= write_one(folder / "influx.csv", store, [&](auto& o) { return w::write_influxdb_csv(store, o, quiet); });
  ok &= write_one(folder / "regional_semicolon.csv", store,
                  [&](auto& o) { return w::write_regional_sv(store, o, false, U';', U',', quiet); });
  ok &= write_one(folder / "regional_tab_full.csv", store,
                  [&](auto& o) { return w::write_regional_sv(store, o, true, U'\t', U'.', quiet); });
  return ok ? 0 : 1;
}
