// Writes a MAT file of known channels for the scipy check:
//   mat_write_sample <output.mat> <spill folder>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "matlab/lib.hpp"

namespace fd = fenwyr_files::data;
namespace fx = fenwyr_files::export_;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mat_write_sample <output.mat> <spill folder>\n");
    return 2;
  }
  fd::ChannelStore store;
  store.spill_folder = argv[2];
  store.keep_in_memory = false;  // the columns stream from their spill files

  auto add = [&](const std::string& name, std::size_t n, auto value) -> bool {
    auto index = fd::add_column(store, store.channels.size(), name, "");
    if (!index) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) * 0.001;
      if (!fd::append_sample(store.channels[*index], t, value(i), fd::kNaN)) return false;
    }
    return true;
  };
  bool ok = add("Engine Speed [rpm]", 3, [](std::size_t i) { return 800.0 + 100.0 * i; }) &&
            add("Speed", 4, [](std::size_t i) { return i * 1.5; }) &&
            add("Speed", 2, [](std::size_t i) { return -1.0 * i; }) &&
            add("2nd gear", 1, [](std::size_t) { return 2.0; }) &&
            add("Temp\xC3\xA9rature", 0, [](std::size_t) { return 0.0; }) &&
            add("Long", 20000, [](std::size_t i) { return std::sin(i * 0.01); });
  if (!ok) {
    std::fprintf(stderr, "could not fill the store\n");
    return 1;
  }
  auto out = fx::create_cancellable_writer(argv[1], std::nullopt);
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().text().c_str());
    return 1;
  }
  auto r = matlab::lib::write_mat(*out, store, matlab::lib::header_text(), fx::ExportProgress{});
  if (r) r = out->commit();
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().text().c_str());
    return 1;
  }
  return 0;
}
