// Parsing a large DBC: truck and passenger-car databases of 1 to 20 MB exist
// in the field. The generated text mixes the statements such files are made
// of: messages with many signals, comments, value descriptions, attributes.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"

namespace {

std::string generated_dbc(std::size_t target_bytes) {
  std::string out;
  out.reserve(target_bytes + 4096);
  out +=
      "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\nBS_:\n\nBU_: ECU1 ECU2 ECU3 Gateway\n\n"
      "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"J1939PG\",\"reserved\","
      "\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\","
      "\"reserved\",\"StandardCAN_FD\",\"ExtendedCAN_FD\";\n"
      "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\n"
      "BA_DEF_ \"BusType\" STRING ;\n"
      "BA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n"
      "BA_ \"BusType\" \"CAN FD\";\n\n";
  std::string tail;
  unsigned id = 0x100;
  while (out.size() + tail.size() < target_bytes) {
    const bool extended = id % 3 == 0;
    const unsigned raw = extended ? (0x80000000u | (id << 8)) : (id & 0x7FF);
    out += fmt::format("BO_ {} Message_{:X}: 64 ECU{}\n", raw, id, id % 3 + 1);
    for (int s = 0; s < 32; ++s) {
      const char* mux = s == 0 ? " M" : (s % 4 == 1 ? " m1" : "");
      out += fmt::format(" SG_ Signal_{}_{}{} : {}|{}@{}{} ({},{}) [{}|{}] \"km/h\" ECU2,Gateway\n", id, s, mux,
                         s * 16, 16, s % 2, s % 3 == 0 ? '-' : '+', 0.125 * (s + 1), -40 + s, -1000, 65535.5,
                         "");
      if (s % 8 == 0) {
        tail += fmt::format("VAL_ {} Signal_{}_{} 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"Not available\" ;\n", raw,
                            id, s);
      }
      if (s % 5 == 0) {
        tail += fmt::format("CM_ SG_ {} Signal_{}_{} \"Signal {} of message {}, measured at the source\";\n", raw,
                            id, s, s, id);
      }
    }
    tail += fmt::format("BA_ \"GenMsgCycleTime\" BO_ {} {};\n", raw, 10 * (id % 100));
    if (id % 2 == 0) tail += fmt::format("BA_ \"VFrameFormat\" BO_ {} 14;\n", raw);
    tail += fmt::format("CM_ BO_ {} \"Message {}\";\n", raw, id);
    out += "\n";
    ++id;
  }
  return out + tail;
}

const std::string& ten_megabytes() {
  static const std::string text = generated_dbc(10u << 20);
  return text;
}

void BM_ParseDbc10MB(benchmark::State& state) {
  const auto& text = ten_megabytes();
  for (auto _ : state) {
    auto parsed = dbc::parser::parse_bytes(text);
    if (!parsed) state.SkipWithError(parsed.error().text().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDbc10MB)->Unit(benchmark::kMillisecond);

void BM_ParseAndImportDbc10MB(benchmark::State& state) {
  const auto& text = ten_megabytes();
  for (auto _ : state) {
    auto parsed = dbc::parser::parse_bytes(text);
    if (!parsed) {
      state.SkipWithError(parsed.error().text().c_str());
      break;
    }
    auto db = fenwyr_files::dbc_modes::from_dbc(*parsed);
    benchmark::DoNotOptimize(db);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndImportDbc10MB)->Unit(benchmark::kMillisecond);

// One signal with a value-description line of `state.range(0)` keys, written
// in descending order (what most writers produce) or ascending.
std::string value_table_dbc(std::int64_t keys, bool descending) {
  std::string out = "BO_ 100 Diag: 8 ECU1\n SG_ Code : 0|32@1+ (1,0) [0|4294967295] \"\" ECU2\nVAL_ 100 Code";
  for (std::int64_t i = 0; i < keys; ++i) {
    const std::int64_t key = descending ? keys - 1 - i : i;
    out += fmt::format(" {} \"Trouble code {}\"", key, key);
  }
  return out + " ;\n";
}

void parse_value_table(benchmark::State& state, bool descending) {
  const std::string text = value_table_dbc(state.range(0), descending);
  for (auto _ : state) {
    auto parsed = dbc::parser::parse_bytes(text);
    if (!parsed) {
      state.SkipWithError(parsed.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ValueTableDescending(benchmark::State& state) { parse_value_table(state, true); }
void BM_ValueTableAscending(benchmark::State& state) { parse_value_table(state, false); }
BENCHMARK(BM_ValueTableDescending)->Arg(80000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueTableAscending)->Arg(80000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
