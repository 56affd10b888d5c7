// The ARXML import of a generated system description, from its file as the
// library pane imports it. Sizes: 2,000 frames (about 10 MB) and 40,000
// frames (about 200 MB). Aims: a peak memory of the import (its own growth of
// the process) at most twice the file. The file is written once per size
// into the temporary folder and kept for the next run.
#include <benchmark/benchmark.h>

#define HALDORA_BENCH_ARXML_FILE 1

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fenwyr_files/arxml.hpp"
#include "fenwyr_files/common.hpp"
#include "peak_memory.hpp"
#include "testkit/arxml_generated.hpp"

namespace {

std::filesystem::path generated_file(std::size_t frames) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("haldora-bench-arxml-" + std::to_string(frames) + "-v1.arxml");
  if (!std::filesystem::exists(path)) {
    const auto partial = path.string() + ".part";
    {
      std::ofstream out(partial, std::ios::binary);
      testkit::arxml_generated::write_document(frames, [&](const std::string& piece) { out << piece; });
    }
    std::filesystem::rename(partial, path);
  }
  return path;
}

// Reading the bytes whole, decoding them and importing the text.
fenwyr_files::arxml::ArxmlImport import_text(const std::filesystem::path& path) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = fenwyr_files::common::decode_xml_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  auto r = fenwyr_files::arxml::import_arxml(std::move(text));
  return r ? std::move(*r) : fenwyr_files::arxml::ArxmlImport{};
}

#ifdef HALDORA_BENCH_ARXML_FILE
fenwyr_files::arxml::ArxmlImport import_file(const std::filesystem::path& path) {
  auto r = fenwyr_files::arxml::import_arxml_file(path);
  return r ? std::move(*r) : fenwyr_files::arxml::ArxmlImport{};
}
#endif

template <fenwyr_files::arxml::ArxmlImport (*Import)(const std::filesystem::path&)>
void run(benchmark::State& state) {
  const auto path = generated_file(static_cast<std::size_t>(state.range(0)));
  const double file_mib = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  double added = 0;
  std::size_t messages = 0;
  for (auto _ : state) {
    bench_memory::reset_peak();
    const double before = static_cast<double>(bench_memory::status_kib("VmRSS")) / 1024.0;
    auto imported = Import(path);
    added = static_cast<double>(bench_memory::status_kib("VmHWM")) / 1024.0 - before;
    messages = 0;
    for (const auto& c : imported.clusters) messages += c.database.Messages.size();
    benchmark::DoNotOptimize(imported);
  }
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["file_MiB"] = file_mib;
  state.counters["added_peak_MiB"] = added;
  state.counters["added_per_file"] = added / file_mib;
  state.counters["MB/s"] = benchmark::Counter(file_mib * 1.048576, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_TEMPLATE(run, import_text)->Arg(2000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef HALDORA_BENCH_ARXML_FILE
BENCHMARK_TEMPLATE(run, import_file)->Arg(2000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace

BENCHMARK_MAIN();
