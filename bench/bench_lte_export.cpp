// Export Log copying a spool file of the LTE Check session: the counted
// bytes go through the 8 KiB copy block into the work file, which is
// flushed and renamed over the destination. The dialog answers at once.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "device/lte_log.hpp"
#include "fenwyr_core/channel.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fp = haldora::file_picker;
using haldora::device::LteLogSaveMessage;
using haldora::device::LteLogSnapshot;

// Stands in for the file dialog so the export runs without a user: a save request gets the fixed
// path, while the open and folder requests return nullopt.
class AnswerAt final : public fp::DialogBackend {
 public:
  explicit AnswerAt(std::filesystem::path p) : path_(std::move(p)) {}
  std::optional<std::filesystem::path> pick_file(fp::FileDialog) override { return std::nullopt; }
  std::optional<std::vector<std::filesystem::path>> pick_files(fp::FileDialog) override { return std::nullopt; }
  std::optional<std::filesystem::path> save_file(fp::FileDialog) override { return path_; }
  std::optional<std::filesystem::path> pick_folder(fp::FileDialog) override { return std::nullopt; }

 private:
  std::filesystem::path path_;
};

void BM_ExportSpool(benchmark::State& state) {
  testkit::TempDir dir;
  // The argument counts MiB: 1 gives 1,048,576 bytes and 64 gives 67,108,864.
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  std::string line = "12:00:00.000 [Modem] +CESQ: 99,99,255,255,20,45\r\n";
  std::string content;
  content.reserve(size);
  while (content.size() < size) content += line;
  // The 49-byte line rarely divides the size, so the last one is cut: at 1 MiB, 21,399 whole lines
  // and 25 bytes. The file then holds exactly the size the snapshot states.
  content.resize(size);
  const auto spool = dir.write("lte_check.log", content);
  // Each pass saves to this same path, so from the second on the export replaces an existing file.
  fp::set_dialog_backend(std::make_shared<AnswerAt>(dir.path() / "export.log"));
  for (auto _ : state) {
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<LteLogSaveMessage>();
    haldora::device::jobs::export_lte_log_job(
        {std::move(sender), {}, std::nullopt,
         haldora::device::jobs::ExportLteLogInputs{{}, "Export Log", LteLogSnapshot{LteLogSnapshot::Spool{nullptr, spool, size, "tail"}}}});
    // The job runs on this thread, so its outcome must already be queued here; an empty channel
    // counts as failure.
    auto got = receiver.try_recv();
    if (!got || !std::holds_alternative<haldora::device::SaveLogOutcome::Saved>(got->outcome.kind)) {
      state.SkipWithError("export failed");
      break;
    }
  }
  // The backend outlives this function unless reset; a failed pass leaves the loop by break and so
  // still gets here.
  fp::set_dialog_backend(nullptr);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ExportSpool)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
