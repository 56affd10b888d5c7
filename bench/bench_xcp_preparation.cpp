// Applying an XCP-on-CAN preparation on the GUI thread: the change check
// encodes every A2L entry and generated database of both projects, so a
// large A2L entry sets the time. Arg 0: entries made in this session; arg 1:
// entries read from an archive (written over their kept objects), which the
// editor's copies of the project share with it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenwyr_files/dbc_modes.hpp"
#include "grobuf/records/a2l.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/entry_store.hpp"
#include "haldora_services/xcp/preparation.hpp"

namespace {

namespace hp = haldora_model::project;
using grobuf::records::A2lItem;

constexpr int kItems = 100000;

hp::LibraryA2l large_a2l(bool kept) {
  auto method = std::make_shared<grobuf::records::CompuMethod>();
  method->Name = "Lin";
  method->Type = grobuf::records::CompuMethodKind::LINEAR;
  method->Content = grobuf::records::CompuLinear{0.5, 1.0};
  grobuf::records::A2lEntry entry;
  entry.FileName = "ecu.a2l";
  entry.FileNameSerialized = "ecu.a2l";
  entry.Module = grobuf::records::A2lModule{};
  entry.Module->Name = "ECU";
  entry.Module->CompuMethods.insert("Lin", method);
  for (int i = 0; i < kItems; ++i) {
    A2lItem item;
    item.Name = "value_" + std::to_string(i);
    item.Units = "rpm";
    item.EcuAddress = 0x10000u + static_cast<std::uint32_t>(i) * 4u;
    item.DataType = grobuf::records::DataType::ULONG;
    item.Size = 4;
    item.MaxValue = 1000.0;
    item.CompuMethod = method;
    (i % 4 == 0 ? entry.Module->Characteristics : entry.Module->Measurements).push_back(std::move(item));
  }
  entry.Module->XcpSettingsList.emplace_back();
  hp::LibraryA2l out{std::move(entry), std::nullopt};
  if (kept) out.kept = grobuf::records::write_a2l_file(out.record, nullptr);
  return out;
}

hp::Project live_project(bool kept) {
  hp::Project p;
  hp::add_standard_interfaces(p);
  p.a2l_files.push_back(large_a2l(kept));
  hp::LibraryDbc generated{fenwyr_files::dbc_modes::new_database(), std::nullopt};
  generated.record.FileName = "modulexml_can0.dbc";
  p.dbc_databases.push_back(std::move(generated));
  hp::put_entry(p, "zezaridad_can0.xml", std::vector<std::uint8_t>(2000, 'x'));
  return p;
}

void BM_ApplyXcpPreparation(benchmark::State& state) {
  const hp::Project base = live_project(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    hp::Project live = base;
    haldora_services::xcp::XcpPreparation prep{base, base, "zezaridad_can0.xml", true, 0};
    hp::put_entry(prep.prepared, "zezaridad_can0.xml", std::vector<std::uint8_t>(2000, 'y'));
    state.ResumeTiming();
    auto applied = haldora_services::xcp::apply_xcp_preparation(std::move(prep), live);
    benchmark::DoNotOptimize(applied);
    state.PauseTiming();
    {
      hp::Project dropped = std::move(live);  // dropping is not part of the apply
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyXcpPreparation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// A copy whose kept A2L object is its own tree, as after reading the same
// archive twice: equal to the original's, shared with nothing.
hp::Project unshared_copy(const hp::Project& project) {
  hp::Project copy = project;
  for (auto& a2l : copy.a2l_files) {
    if (a2l.kept) a2l.kept = grobuf::codec::GroValue(*std::as_const(a2l.kept));
  }
  return copy;
}

// The parts of the apply, for reading its time: the change check alone on an
// untouched copy, one full encoding of the A2L entry (what the check avoids
// for identical entries), and releasing one project copy. Arg 2: kept
// objects equal but not shared, so the check walks both trees and the
// release frees one.
void BM_ChangeCheck(benchmark::State& state) {
  const hp::Project live = live_project(state.range(0) != 0);
  const hp::Project snapshot = state.range(0) == 2 ? unshared_copy(live) : live;
  for (auto _ : state) benchmark::DoNotOptimize(haldora_services::xcp::changed_since(live, snapshot, 0));
}
BENCHMARK(BM_ChangeCheck)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EncodeA2l(benchmark::State& state) {
  const hp::LibraryA2l entry = large_a2l(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(haldora_services::xcp::stored_bytes(entry).data());
}
BENCHMARK(BM_EncodeA2l)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DropProject(benchmark::State& state) {
  const hp::Project base = live_project(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<hp::Project>(state.range(0) == 2 ? unshared_copy(base) : base);
    state.ResumeTiming();
    copy.reset();
  }
}
BENCHMARK(BM_DropProject)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
