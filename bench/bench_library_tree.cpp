// The database library tree and the library import.
//   FilteredFrame:  one frame of the tree (detailed columns, 900 × 600) with
//                   a filter over an A2L database of 300,000 items and a DBC
//                   of 60,000 signals; the filter stays, so the frame draws
//                   the rows in view from the cached rows. Target: 2 ms.
//   FilterChanged:  the filter changes every frame: the rows are worked out
//                   again over every cached lower-cased name.
//   NodeRows:       the row descriptions of the 40 rows in view (the database
//                   row, then messages and signals) of a DBC of 10,000
//                   messages and 100,000 signals; the database row's counts
//                   are summed afresh. Target: 0.5 ms.
//   ArxmlImport:    the library import job over a generated ARXML file of
//                   about 200 MB (HALDORA_BENCH_ARXML_MIB changes the size);
//                   peak_rss_MiB is the peak resident memory of the import
//                   alone. Run it in its own process:
//                     build/bench/bench_library_tree --benchmark_filter=Arxml
//   A2lImport:      the same job over the generated A2L file of about 50 MB
//                   (100,000 measurements with IF_DATA, one XCP connection),
//                   in its own process too:
//                     build/bench/bench_library_tree --benchmark_filter=A2l
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "a2l_generated.hpp"
#include "frame_times.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "library/imports.hpp"
#include "library/tree/library_view.hpp"
#include "library/tree/node_row.hpp"
#include "peak_memory.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using namespace haldora::library;

LibraryEntry large_a2l() {
  grobuf::records::A2lEntry entry;
  entry.Module.emplace();
  grobuf::records::A2lItem item;
  for (int i = 0; i < 300000; ++i) {
    item.Name = fmt::format("ASAM.M.Scalar_Item_{}_Value", i);
    (i < 200000 ? entry.Module->Measurements : entry.Module->Characteristics).push_back(item);
  }
  return {LibraryDatabase::a2l(std::move(entry)), "/bench/ecu.a2l", {}};
}

LibraryEntry large_dbc() {
  dbc::model::DbcDatabase db;
  for (int m = 0; m < 3000; ++m) {
    dbc::model::DbcMessage message;
    message.Name = fmt::format("Message_{}_Frame", m);
    message.CANID = 0x100 + static_cast<std::uint32_t>(m);
    for (int s = 0; s < 20; ++s) {
      dbc::model::DbcSignal signal;
      signal.Name = fmt::format("Signal_{}_{}_Value", m, s);
      signal.Units = "unit";
      message.Items.push_back(signal);
    }
    db.Messages.push_back(std::move(message));
  }
  return {LibraryDatabase::dbc(std::move(db)), "/bench/vehicle.dbc", {}};
}

struct Tree {
  testkit::gui::HeadlessContext headless{{900.0f, 600.0f}};
  haldora::gui::GuiContextHandle context =
      std::make_shared<haldora::gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::vector<LibraryEntry> entries{large_a2l(), large_dbc()};
  tree::LibraryTreeState state;

  Tree() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
    state.filter = "_7";
  }
  void frame() {
    headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({900, 600});
      ImGui::Begin("tree", nullptr, ImGuiWindowFlags_NoDecoration);
      tree::show_tree(state, *context, 7, entries, tree::TreeColumnsMode::Detailed);
      ImGui::End();
    });
  }
};

void FilteredFrame(benchmark::State& bench) {
  Tree tree;
  tree.frame();
  tree.frame();
  for (auto _ : bench) tree.frame();
  bench.counters["rows"] = static_cast<double>(tree.state.cache.rows.size());
}
BENCHMARK(FilteredFrame)->Unit(benchmark::kMicrosecond);

void FilterChanged(benchmark::State& bench) {
  Tree tree;
  tree.frame();
  bool flip = false;
  bench_frames::FrameTimes frames;
  for (auto _ : bench) {
    tree.state.filter = flip ? "_7" : "_8";
    flip = !flip;
    frames.time([&] { tree.frame(); });
  }
  frames.report(bench);
  bench.counters["rows"] = static_cast<double>(tree.state.cache.rows.size());
}
BENCHMARK(FilterChanged)->Unit(benchmark::kMillisecond)->Iterations(1000);

// An AUTOSAR 4 system of `frames` CAN frames of 8 one-byte signals each.
void write_arxml(const std::filesystem::path& path, std::size_t target_bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string triggerings, frames, pdus, signals, system;
  const auto flush = [&out](std::string& part) {
    out << part;
    part.clear();
  };
  // Sized by one frame's share of the text, measured on the first frame.
  std::size_t count = 0;
  std::size_t per_frame = 0;
  const auto frame_parts = [&](std::size_t f) {
    triggerings += fmt::format(
        "<CAN-FRAME-TRIGGERING><SHORT-NAME>F{0}_T</SHORT-NAME><FRAME-REF DEST=\"CAN-FRAME\">/Frames/F{0}</FRAME-REF>"
        "<CAN-ADDRESSING-MODE>EXTENDED</CAN-ADDRESSING-MODE><IDENTIFIER>{1}</IDENTIFIER></CAN-FRAME-TRIGGERING>\n",
        f, 0x100000 + f);
    frames += fmt::format(
        "<CAN-FRAME><SHORT-NAME>F{0}</SHORT-NAME><FRAME-LENGTH>8</FRAME-LENGTH><PDU-TO-FRAME-MAPPINGS>"
        "<PDU-TO-FRAME-MAPPING><SHORT-NAME>F{0}_PM</SHORT-NAME><PACKING-BYTE-ORDER>MOST-SIGNIFICANT-BYTE-LAST"
        "</PACKING-BYTE-ORDER><PDU-REF DEST=\"I-SIGNAL-I-PDU\">/Pdus/P{0}</PDU-REF><START-POSITION>0</START-POSITION>"
        "</PDU-TO-FRAME-MAPPING></PDU-TO-FRAME-MAPPINGS></CAN-FRAME>\n",
        f);
    pdus += fmt::format("<I-SIGNAL-I-PDU><SHORT-NAME>P{}</SHORT-NAME><LENGTH>8</LENGTH><I-SIGNAL-TO-PDU-MAPPINGS>", f);
    for (int s = 0; s < 8; ++s) {
      pdus += fmt::format(
          "<I-SIGNAL-TO-I-PDU-MAPPING><SHORT-NAME>S{0}_{1}_M</SHORT-NAME><I-SIGNAL-REF DEST=\"I-SIGNAL\">/Signals/"
          "S{0}_{1}</I-SIGNAL-REF><PACKING-BYTE-ORDER>MOST-SIGNIFICANT-BYTE-LAST</PACKING-BYTE-ORDER>"
          "<START-POSITION>{2}</START-POSITION></I-SIGNAL-TO-I-PDU-MAPPING>",
          f, s, s * 8);
      signals += fmt::format(
          "<I-SIGNAL><SHORT-NAME>S{0}_{1}</SHORT-NAME><LENGTH>8</LENGTH><SYSTEM-SIGNAL-REF DEST=\"SYSTEM-SIGNAL\">"
          "/SystemSignals/S{0}_{1}_S</SYSTEM-SIGNAL-REF></I-SIGNAL>\n",
          f, s);
      system += fmt::format("<SYSTEM-SIGNAL><SHORT-NAME>S{}_{}_S</SHORT-NAME></SYSTEM-SIGNAL>\n", f, s);
    }
    pdus += "</I-SIGNAL-TO-PDU-MAPPINGS></I-SIGNAL-I-PDU>\n";
  };
  frame_parts(0);
  per_frame = triggerings.size() + frames.size() + pdus.size() + signals.size() + system.size();
  count = std::max<std::size_t>(1, target_bytes / per_frame);
  triggerings.clear();
  frames.clear();
  pdus.clear();
  signals.clear();
  system.clear();
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\"><AR-PACKAGES>"
         "<AR-PACKAGE><SHORT-NAME>Clusters</SHORT-NAME><ELEMENTS><CAN-CLUSTER><SHORT-NAME>Bus</SHORT-NAME>"
         "<CAN-CLUSTER-VARIANTS><CAN-CLUSTER-CONDITIONAL><BAUDRATE>500000</BAUDRATE><PHYSICAL-CHANNELS>"
         "<CAN-PHYSICAL-CHANNEL><SHORT-NAME>Channel</SHORT-NAME><FRAME-TRIGGERINGS>\n";
  // Each package in its own pass so that only one part is held at a time.
  const auto pass = [&](std::string& part, const char* head, const char* tail) {
    out << head;
    for (std::size_t f = 0; f < count; ++f) {
      frame_parts(f);
      flush(part);
      triggerings.clear();
      frames.clear();
      pdus.clear();
      signals.clear();
      system.clear();
    }
    out << tail;
  };
  pass(triggerings, "", "</FRAME-TRIGGERINGS></CAN-PHYSICAL-CHANNEL></PHYSICAL-CHANNELS></CAN-CLUSTER-CONDITIONAL>"
                        "</CAN-CLUSTER-VARIANTS></CAN-CLUSTER></ELEMENTS></AR-PACKAGE>\n");
  pass(frames, "<AR-PACKAGE><SHORT-NAME>Frames</SHORT-NAME><ELEMENTS>\n", "</ELEMENTS></AR-PACKAGE>\n");
  pass(pdus, "<AR-PACKAGE><SHORT-NAME>Pdus</SHORT-NAME><ELEMENTS>\n", "</ELEMENTS></AR-PACKAGE>\n");
  pass(signals, "<AR-PACKAGE><SHORT-NAME>Signals</SHORT-NAME><ELEMENTS>\n", "</ELEMENTS></AR-PACKAGE>\n");
  pass(system, "<AR-PACKAGE><SHORT-NAME>SystemSignals</SHORT-NAME><ELEMENTS>\n", "</ELEMENTS></AR-PACKAGE>\n");
  out << "</AR-PACKAGES></AUTOSAR>\n";
}

// Runs the import job over `path` once per iteration; `check` looks at each
// entry and names what does not match. Reports the file's size and the peak
// resident memory.
void run_import(benchmark::State& bench, const std::filesystem::path& path,
                const std::function<std::optional<std::string>(const LibraryEntry&)>& check) {
  const auto bytes = std::filesystem::file_size(path);
  double peak = 0.0;
  for (auto _ : bench) {
    bench_memory::reset_peak();
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<LibraryImportAnswer>();
    import_job(std::move(sender), path);
    auto answer = receiver.try_recv();
    if (!answer || !*answer) {
      bench.SkipWithError(answer ? answer->error().english().c_str() : "no answer");
      break;
    }
    if (auto wrong = check(**answer)) {
      bench.SkipWithError(wrong->c_str());
      break;
    }
    peak = std::max(peak, static_cast<double>(bench_memory::status_kib("VmHWM")) / 1024.0);
  }
  std::filesystem::remove(path);
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
  bench.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
  bench.counters["peak_rss_MiB"] = peak;
}

void ArxmlImport(benchmark::State& bench) {
  const char* size_text = std::getenv("HALDORA_BENCH_ARXML_MIB");
  const std::size_t mib = size_text != nullptr ? std::strtoull(size_text, nullptr, 10) : 200;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / fmt::format("bench_library_{}.arxml", ::getpid());
  write_arxml(path, mib << 20);
  std::size_t messages = 0;
  run_import(bench, path, [&](const LibraryEntry& entry) -> std::optional<std::string> {
    if (entry.database.can() == nullptr) return "not a CAN database";
    messages = entry.database.can()->Messages.size();
    return std::nullopt;
  });
  bench.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(ArxmlImport)->Unit(benchmark::kMillisecond)->Iterations(1);

void A2lImport(benchmark::State& bench) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / fmt::format("bench_library_{}.a2l", ::getpid());
  std::size_t items = 0;
  {
    const a2l_bench::Generated generated = a2l_bench::generated_a2l();
    std::ofstream(path, std::ios::binary)
        .write(generated.text.data(), static_cast<std::streamsize>(generated.text.size()));
    items = generated.items;
  }
  run_import(bench, path, [&](const LibraryEntry& entry) -> std::optional<std::string> {
    const auto* a2l = entry.database.a2l_entry();
    if (a2l == nullptr || !a2l->Module || a2l->Module->Measurements.size() != items)
      return "the import does not match the generated file";
    return std::nullopt;
  });
}
BENCHMARK(A2lImport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

void NodeRows(benchmark::State& bench) {
  dbc::model::DbcDatabase db;
  for (int m = 0; m < 10000; ++m) {
    dbc::model::DbcMessage message;
    message.Name = fmt::format("Message_{}_Frame", m);
    message.CANID = static_cast<std::uint32_t>(m);
    for (int s = 0; s < 10; ++s) {
      dbc::model::DbcSignal signal;
      signal.Name = fmt::format("Signal_{}_{}_Value", m, s);
      message.Items.push_back(signal);
    }
    db.Messages.push_back(std::move(message));
  }
  const std::vector<LibraryEntry> entries{{LibraryDatabase::dbc(std::move(db)), "/bench/vehicle.dbc", {}}};
  std::vector<tree::NodeKey> nodes{{0, {}, {}}};
  for (std::uint64_t m = 0; nodes.size() < 40; ++m) {
    nodes.push_back({0, m, {}});
    for (std::uint64_t s = 0; s < 10 && nodes.size() < 40; ++s) nodes.push_back({0, m, s});
  }
  const std::set<tree::NodeKey> open(nodes.begin(), nodes.end());
  const std::set<tree::NodeKey> selected{nodes[3]};
  const std::set<std::string> marked{"/bench/vehicle.dbc"};
  for (auto _ : bench) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      benchmark::DoNotOptimize(tree::node_row(nodes, i, entries, 10, open, selected, marked, false));
    }
  }
}
BENCHMARK(NodeRows)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
