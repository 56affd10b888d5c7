// The bus configuration's two hot paths: a 5,000-message DBC dropped whole
// onto a bus and turned into a decoding set, and one headless frame of the
// bus table with every row expanded (the view shows about 40 rows; the
// walk over all rows is what grows with the database).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "haldora/gui/fonts.hpp"
#include "library/entry.hpp"
#include "logs/bus_database_map.hpp"
#include "scope/bus_config.hpp"
#include "scope/bus_panel.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "zvd_view/decoding.hpp"

namespace {

namespace bc = haldora::scope::bus_config;

// These two set the size of every benchmark below: 5,000 messages of 8 signals make 40,000
// signals.
constexpr std::size_t kMessages = 5'000;
constexpr std::size_t kSignals = 8;

// Message and signal names carry their indices and each CANID is the message index, so nothing in
// the database is a duplicate.
haldora::library::LibraryEntry big_dbc() {
  dbc::model::DbcDatabase db;
  db.Messages.reserve(kMessages);
  for (std::size_t m = 0; m < kMessages; ++m) {
    dbc::model::DbcMessage message;
    message.Name = "Message" + std::to_string(m);
    message.CANID = static_cast<std::uint32_t>(m);
    // Every third message, starting with 0, is extended: 1,667 of the 5,000, leaving 3,333
    // standard.
    message.MsgType = m % 3 == 0 ? dbc::model::DbcMsgType::Extended : dbc::model::DbcMsgType::Standard;
    message.DLC = 8;
    for (std::size_t s = 0; s < kSignals; ++s) {
      dbc::model::DbcSignal signal;
      signal.Name = "Signal" + std::to_string(m) + "_" + std::to_string(s);
      // Signals lie end to end, one byte each: signal 0 starts at bit 0 and signal 7 at bit 56,
      // which fills the 8-byte message exactly. More than 8 signals would need a larger DLC.
      signal.StartBit = static_cast<std::uint16_t>(s * 8);
      signal.BitCount = 8;
      message.Items.push_back(std::move(signal));
    }
    db.Messages.push_back(std::move(message));
  }
  // The picks in the benchmarks name the database by this path, so the strings there must match
  // it.
  return {haldora::library::LibraryDatabase::dbc(std::move(db)), "/bench/vehicle.dbc", {}};
}

void BM_DropWholeDatabaseIntoASelection(benchmark::State& state) {
  const std::vector<haldora::library::LibraryEntry> library{big_dbc()};
  const std::vector<bc::LibraryPick> picks{bc::DragDatabase{"/bench/vehicle.dbc"}};
  std::size_t channels = 0;
  for (auto _ : state) {
    // add_picks changes the entries, so each iteration starts from a new map. Otherwise later
    // drops would land on a bus that already holds the database.
    auto buses = haldora::logs::new_bus_database_map({}, {}).entries;
    benchmark::DoNotOptimize(bc::add_picks(buses, 0, picks, library));
    const auto selection = haldora::zvd_view::build_export_selection(buses, library);
    // Reset on each pass so that the counter reports one selection, not a sum over iterations.
    // With every signal selected it is 40,000.
    channels = 0;
    for (const auto& entry : selection.messages) channels += entry.selected.size();
    benchmark::DoNotOptimize(channels);
  }
  state.counters["channels"] = static_cast<double>(channels);
}
BENCHMARK(BM_DropWholeDatabaseIntoASelection)->Unit(benchmark::kMillisecond);

// The two halves apart: the drop alone, and the selection of a bus that
// already holds the whole database.
void BM_DropWholeDatabase(benchmark::State& state) {
  const std::vector<haldora::library::LibraryEntry> library{big_dbc()};
  const std::vector<bc::LibraryPick> picks{bc::DragDatabase{"/bench/vehicle.dbc"}};
  for (auto _ : state) {
    // Creating the empty map is inside the timed part here, as it is in the combined benchmark, so
    // the two results can be compared.
    auto buses = haldora::logs::new_bus_database_map({}, {}).entries;
    benchmark::DoNotOptimize(bc::add_picks(buses, 0, picks, library));
  }
}
BENCHMARK(BM_DropWholeDatabase)->Unit(benchmark::kMillisecond);

void BM_SelectionOfAWholeDatabase(benchmark::State& state) {
  const std::vector<haldora::library::LibraryEntry> library{big_dbc()};
  auto buses = haldora::logs::new_bus_database_map({}, {}).entries;
  // The drop happens once, before timing, and the loop then selects from the same entries again
  // and again.
  bc::add_picks(buses, 0, std::vector<bc::LibraryPick>{bc::DragDatabase{"/bench/vehicle.dbc"}}, library);
  for (auto _ : state) benchmark::DoNotOptimize(haldora::zvd_view::build_export_selection(buses, library));
}
BENCHMARK(BM_SelectionOfAWholeDatabase)->Unit(benchmark::kMillisecond);

void BM_BusTableFrameAllExpanded(benchmark::State& state) {
  // The window is 41 rows of 20 pixels high, 820 in all, so only a small part of the expanded
  // table fits in view.
  testkit::gui::HeadlessContext headless{{1400.0f, 20.0f * 41.0f}};
  haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Called for its side effect: it builds the font atlas, which has to follow load_fonts and come
  // before the first frame. The returned pixels are not used.
  headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  const std::vector<haldora::library::LibraryEntry> library{big_dbc()};
  haldora::logs::BusDatabaseMap map = haldora::logs::new_bus_database_map({}, {});
  bc::add_picks(map.entries, 0, std::vector<bc::LibraryPick>{bc::DragDatabase{"/bench/vehicle.dbc"}}, library);
  // This flips a state, so each message is toggled exactly once; a second call would collapse it
  // again. It must come after the drop that puts the messages in the map.
  for (std::size_t m = 0; m < kMessages; ++m) bc::toggle_expanded(map, {0, 0, m, {}});
  const auto draw = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(headless.io().DisplaySize);
    // ImGui reads the padding in Begin, so it is pushed before and popped straight after. The
    // table then has the full window while its own drawing keeps the normal style.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    benchmark::DoNotOptimize(bc::show_bus_table(context, map, library, 7));
    ImGui::End();
  };
  // Untimed frames let first-frame work and ImGui's layout settle before measuring.
  for (int i = 0; i < 3; ++i) headless.frame(draw);
  for (auto _ : state) benchmark::DoNotOptimize(&headless.frame(draw));
  // Counted from the map rather than from what was drawn, so it gives the length of the walk the
  // frame time should be read against.
  state.counters["rows"] = static_cast<double>(bc::table_rows(map).size());
}
BENCHMARK(BM_BusTableFrameAllExpanded)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
