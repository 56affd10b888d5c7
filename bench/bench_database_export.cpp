// The console's conversion of the example log with a large bus database:
// `haldora-cli convert-file -I examples/sample_….zvd -O <out> -S can0 big.dbc`
// run through the dispatcher as the program runs it (the database read and
// parsed, the export selection made, the log exported, the output moved into
// place). The database is the sample's own with many messages added, none
// of which occurs in the log, so the time over BM_SampleExport is what the
// added messages cost.
//
// BM_DatabaseExport/<messages>/<buses>/<signals per message>/<mf4 0|1>:
// with <buses> = 3 the same database is given for can0, can1 and can2.
// BM_DatabaseLoad/<messages>/<signals per message>: the database read and
// parsed alone (the first phase of every conversion with -S).
// BM_SampleExport: the sample with its own four-message database, the base
// the other figures are compared with.
//
// Run: build/bench/bench_database_export

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbc/parser.hpp"
#include "haldora_build_paths.hpp"
#include "haldora_cli/console.hpp"
#include "platform/atomic_file.hpp"

namespace fs = std::filesystem;
namespace console = haldora_cli::console;

namespace {

class BenchServices final : public console::ConsoleServices {
 public:
  console::OpenedLogger open_logger(const console::LoggerTarget&) const override {
    return std::unexpected(std::string("no logger in this benchmark"));
  }
  std::shared_ptr<kolven_link::LoggerLink> reopen_logger(const console::LoggerTarget&,
                                                         std::string_view) const override {
    return nullptr;
  }
  console::OwnerKeyPtr default_unlock_key() const override { return nullptr; }
  std::optional<fs::path> program_folder() const override { return std::nullopt; }
  std::vector<fs::path> settings_file_candidates() const override { return {}; }
};

fs::path work_folder() {
  static const fs::path folder = [] {
    auto f = fs::temp_directory_path() / ("haldora-bench-database-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

fs::path sample_log() { return fs::path(HALDORA_SOURCE_ROOT) / "examples" / "sample_1234567_20240305_101530.zvd"; }

// The sample's own database with `messages` more extended-frame messages,
// none of them in the sample, each with `signals` one-byte signals.
fs::path database(int messages, int signals) {
  const auto path = work_folder() / ("db-" + std::to_string(messages) + "-" + std::to_string(signals) + ".dbc");
  if (fs::exists(path)) return path;
  std::ofstream out(path);
  std::ifstream sample(fs::path(HALDORA_SOURCE_ROOT) / "examples" / "sample.dbc");
  out << sample.rdbuf() << "\n";
  for (int m = 0; m < messages; ++m) {
    // Extended identifiers from 0x1000000 up: far from the sample's own.
    out << "BO_ " << (0x80000000u | (0x1000000u + static_cast<unsigned>(m))) << " Message" << m << ": 8 ECU\n";
    for (int s = 0; s < signals; ++s) {
      out << " SG_ Signal" << m << "_" << s << " : " << (s % 8) * 8 << "|8@1+ (1,0) [0|255] \"\" Vector__XXX\n";
    }
    out << "\n";
  }
  return path;
}

int convert(const std::vector<std::string>& args) {
  std::ostringstream text;
  console::Console c(text);
  BenchServices services;
  return console::run(args, c, services);
}

void BM_DatabaseExport(benchmark::State& state) {
  const int messages = static_cast<int>(state.range(0));
  const int buses = static_cast<int>(state.range(1));
  const int signals = static_cast<int>(state.range(2));
  const bool mf4 = state.range(3) != 0;
  const auto dbc = database(messages, signals).string();
  const auto output = (work_folder() / (mf4 ? "out.mf4" : "out.csv")).string();
  std::vector<std::string> args = {"convert-file", "-I", sample_log().string(), "-O", output};
  for (int bus = 0; bus < buses; ++bus) {
    args.insert(args.end(), {"-S", "can" + std::to_string(bus), dbc});
  }
  for (auto _ : state) {
    if (convert(args) != 0) state.SkipWithError("the conversion failed");
  }
}

void BM_SampleExport(benchmark::State& state) {
  const bool mf4 = state.range(0) != 0;
  const auto dbc = (fs::path(HALDORA_SOURCE_ROOT) / "examples" / "sample.dbc").string();
  const auto output = (work_folder() / (mf4 ? "sample.mf4" : "sample.csv")).string();
  const std::vector<std::string> args = {"convert-file", "-I", sample_log().string(), "-O", output, "-S", "can0", dbc};
  for (auto _ : state) {
    if (convert(args) != 0) state.SkipWithError("the conversion failed");
  }
}

void BM_DatabaseLoad(benchmark::State& state) {
  const auto path = database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto bytes = platform::atomic_file::read_file(path);
    if (!bytes) state.SkipWithError("read");
    auto parsed = dbc::parser::parse_bytes(std::string_view(*bytes));
    if (!parsed) state.SkipWithError("parse");
    benchmark::DoNotOptimize(parsed);
  }
}

}  // namespace

BENCHMARK(BM_SampleExport)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseExport)
    ->Args({2500, 1, 1, 1})
    ->Args({5000, 1, 1, 1})
    ->Args({10000, 1, 1, 1})
    ->Args({20000, 1, 1, 1})
    ->Args({20000, 3, 1, 1})
    ->Args({1, 1, 10000, 1})
    ->Args({20000, 3, 1, 0})
    ->Args({1, 1, 10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_DatabaseLoad)->Args({20000, 1})->Args({1, 10000})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(work_folder(), ec);
  return 0;
}
