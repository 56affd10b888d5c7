// The add-items dialog in signals mode drawn headless, once per iteration,
// over a library file of 50,000 signals (2,500 messages of 20) with a find
// text. Target: under 2 ms a frame.
//   FindFrame:    the find text stays; the kept rows are drawn, only those in view.
//   FindChanged:  the find text changes every frame, so the rows are made
//                 again over every lower-cased name kept for the file.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "editors/storage/look/add_items_form.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace snap = haldora::editors::storage::look::snapshots;

// Draws the form over and over from state that outlives the frame: the generated library, the mode
// with its find text, the row cache and the request flags all live in one Dialog. Each benchmark
// draws one frame before timing starts, then either leaves the find text alone or swaps it before
// every frame. The difference between the two results is therefore the cost of making the rows
// again.
struct Dialog {
  testkit::gui::FormHarness ui{ImVec2(900.0f, 520.0f)};
  std::vector<haldora_model::project::LibraryDbc> library;
  std::vector<haldora_model::project::SnapshotFile> files{1};
  std::optional<dbc::model::DbcDatabase> opened;
  snap::AddItemsMode mode = snap::AddSignalsMode{"signal_1", {}, 0};
  snap::SignalRowCache cache;
  std::uint8_t filter = 0;
  haldora::editors::storage::InputItemRef selected = snap::kNoChannel, enable = snap::kNoChannel;
  bool open_dbc = false, full = false, changed = false, close = false;

  Dialog() {
    library.emplace_back();
    // The reference stays valid because the library gets no further entry after this one.
    auto& db = library[0].record;
    db.FileName = "large.dbc";
    for (int m = 0; m < 2500; ++m) {
      dbc::model::DbcMessage message;
      message.Name = fmt::format("Message_{}_Frame", m);
      // The identifiers run from 0x100000 to 0x1009C3, beyond the 11 bits of a standard frame,
      // hence the Extended type below.
      message.CANID = 0x100000u + static_cast<unsigned>(m);
      message.MsgType = dbc::model::DbcMsgType::Extended;
      for (int s = 0; s < 20; ++s) {
        dbc::model::DbcSignal signal;
        // Both numbers go into the name, so all 50,000 differ: message 12, signal 3 gives
        // Signal_12_3_Value.
        signal.Name = fmt::format("Signal_{}_{}_Value", m, s);
        signal.Units = "unit";
        message.Items.push_back(std::move(signal));
      }
      db.Messages.push_back(std::move(message));
    }
  }
  // The context is made anew for each call. The cache is passed by pointer, so rows made in one
  // frame are still there for the next.
  void frame() {
    ui.frame([&](haldora::gui::DrawArea& area) {
      snap::AddItemsContext context{.dbc_job_pending = false,
                                    .selected_file = 0,
                                    .mode = mode,
                                    .opened_dbc = opened,
                                    .internal_filter = filter,
                                    .selected_channel = selected,
                                    .enable_request = enable,
                                    .open_dbc_request = open_dbc,
                                    .databases = library,
                                    .settings = nullptr,
                                    .analog_count = 0,
                                    .digital_count = 0,
                                    .files = files,
                                    .full = full,
                                    .changed = changed,
                                    .close = close,
                                    .row_cache = &cache,
                                    .opened_revision = 0};
      // The form gets 868 by 480 of the 900 by 520 window, which limits how many rows can be in
      // view.
      haldora::gui::DrawArea inner = area.child(ImRect({0, 0}, {868, 480}), area.make_id("add-items"));
      snap::add_items_form(context, inner);
    });
  }
};

void FindFrame(benchmark::State& bench) {
  Dialog dialog;
  // This untimed frame fills the cache; without it the first iteration would also pay for making
  // the rows.
  dialog.frame();
  for (auto _ : bench) {
    dialog.frame();
    benchmark::DoNotOptimize(dialog.cache.rows.data());
  }
  bench.counters["rows"] = static_cast<double>(dialog.cache.rows.size());
}
BENCHMARK(FindFrame)->Unit(benchmark::kMicrosecond);

void FindChanged(benchmark::State& bench) {
  Dialog dialog;
  dialog.frame();
  bool flip = false;
  for (auto _ : bench) {
    // flip starts false, so the first timed frame searches for signal_2 while the cache still
    // holds the rows for signal_1. From then on the text differs from the previous frame's every
    // time, and no frame can reuse its rows. std::get throws if the mode ever holds another
    // alternative.
    std::get<snap::AddSignalsMode>(dialog.mode).find = flip ? "signal_1" : "signal_2";
    flip = !flip;
    dialog.frame();
    benchmark::DoNotOptimize(dialog.cache.rows.data());
  }
  // The count belongs to the last text drawn: signal_2 after an odd number of iterations, signal_1
  // after an even one.
  bench.counters["rows"] = static_cast<double>(dialog.cache.rows.size());
}
BENCHMARK(FindChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
