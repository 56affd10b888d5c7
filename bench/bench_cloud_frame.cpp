// The cloud browser's per-frame run with 1,000 listed loggers: a frame with
// nothing to apply, and the frame that applies a fresh listing and stamps
// 50 pending publications against it.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "cloud_browser/mod.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

using namespace haldora::cloud_browser;
namespace cp = haldora_services::cloud_pending;

constexpr int kLoggers = 1000;
// record_publications steps through the listing 20 loggers at a time, so kPublications * 20 must
// not exceed kLoggers, or some publications would name folders that are not listed.
constexpr int kPublications = 50;

// Folder names run from LOG_SN1000000 to LOG_SN1000999. The listed fw_ver of 1.2 differs from the
// 9.9 that record_publications records as pending.
CloudLoggerListing listing() {
  CloudLoggerListing out;
  for (int i = 0; i < kLoggers; ++i) {
    CloudLoggerEntry e;
    e.folder = fmt::format("LOG_SN{}", 1000000 + i);
    e.status = StatusMembers{{"config_GUID", "00112233445566778899AABBCCDDEEFF"}, {"fw_ver", "1.2"}};
    e.status_modified = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    out.loggers.push_back(std::move(e));
  }
  return out;
}

CloudBrowserState open_state(const CloudLoggerListing& loaded) {
  CloudBrowserState state;
  CloudBrowserAccount account;
  account.name = "fleet";
  account.account.bucket = "fleet";
  account.listing = loaded;
  account.listed_at = std::chrono::steady_clock::now();
  state.accounts.push_back(std::move(account));
  state.open = true;
  state.page = BrowserPage{BrowserPage::Kind::Units, 0, {}};
  return state;
}

// The list is kept by cloud_pending, not by the browser state, so both benchmarks fill it before
// their loop. The path is cleared first, so no recording pays for a file write.
void record_publications() {
  cp::set_pending_file_path(std::nullopt);  // in memory only
  for (int i = 0; i < kPublications; ++i) {
    // i = 0 gives LOG_SN1000000 and i = 49 gives LOG_SN1000980, all within the listed range.
    cp::record_publication("fleet", fmt::format("LOG_SN{}", 1000000 + i * 20), cp::PendingKind::firmware("9.9"));
  }
}

void BM_CloudFrameSteady(benchmark::State& bench) {
  record_publications();
  testkit::gui::FormHarness harness;
  auto state = open_state(listing());
  haldora::editors::triggers::look::PublicationRequest request;
  for (auto _ : bench) {
    harness.frame([&](haldora::gui::DrawArea&) { run_frame(state, harness.context(), request); });
  }
}
BENCHMARK(BM_CloudFrameSteady)->Unit(benchmark::kMicrosecond);

void BM_CloudFrameApplyingAListing(benchmark::State& bench) {
  record_publications();
  testkit::gui::FormHarness harness;
  const auto loaded = listing();
  auto state = open_state(loaded);
  haldora::editors::triggers::look::PublicationRequest request;
  for (auto _ : bench) {
    // Copying 1,000 entries into the cell is setup, so the clock stops until the frame itself.
    bench.PauseTiming();
    // A new, already filled cell each time: the frame finds a finished job on the account that
    // open_state added. `loaded` is const and stays intact for the next iteration.
    auto cell = std::make_shared<JobResultCell<ListingResult>>();
    cell->put(loaded);
    state.accounts[0].listing_job = cell;
    bench.ResumeTiming();
    harness.frame([&](haldora::gui::DrawArea&) { run_frame(state, harness.context(), request); });
  }
}
BENCHMARK(BM_CloudFrameApplyingAListing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
