// Lookups of UI texts: the Chinese path of tr (a search of the ordered table)
// in a table the size of the whole UI's catalog, and tr itself in both
// languages over the built-in catalog.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "haldora/i18n.hpp"

namespace {

using haldora::i18n::TranslationTable;

constexpr int kUiTexts = 1072;

// English keys of UI-like lengths and shapes, with Chinese values.
std::vector<std::string> make_keys() {
  const char* words[] = {"Configuration", "Device", "Export", "Logger", "firmware", "channel", "Cancel",
                         "signal",        "bus",    "upload", "folder", "database", "key",     "settings"};
  std::mt19937 rng(1072);
  std::vector<std::string> keys;
  while (keys.size() < kUiTexts) {
    std::string key;
    const int n = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      if (i > 0) key.push_back(' ');
      key.append(words[rng() % std::size(words)]);
    }
    key.push_back(' ');
    key.append(std::to_string(keys.size()));
    keys.push_back(std::move(key));
  }
  return keys;
}

const TranslationTable& ui_sized_table(const std::vector<std::string>& keys) {
  static const TranslationTable table = [&] {
    std::string json = "{\n";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      json.append("  \"").append(keys[i]).append("\": \"配置已上传 ").append(std::to_string(i)).append("\"");
      json += i + 1 < keys.size() ? ",\n" : "\n";
    }
    json += "}\n";
    return *TranslationTable::parse(json);
  }();
  return table;
}

void BM_ChineseLookupIn1072Keys(benchmark::State& state) {
  const auto keys = make_keys();
  const auto& table = ui_sized_table(keys);
  if (table.size() != kUiTexts) state.SkipWithError("table size");
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.find(keys[i]));
    i = (i + 397) % keys.size();
  }
}
BENCHMARK(BM_ChineseLookupIn1072Keys);

void BM_TrChinese(benchmark::State& state) {
  haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const char* texts[] = {"Cancel", "Configuration uploaded", "Firmware for {}", "Not in the catalog"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(haldora::i18n::tr(texts[i++ % std::size(texts)]));
  }
}
BENCHMARK(BM_TrChinese);

void BM_TrEnglish(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(haldora::i18n::tr("Cancel"));
}
BENCHMARK(BM_TrEnglish);

}  // namespace

BENCHMARK_MAIN();
