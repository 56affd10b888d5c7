/*
 * Drives the viewer's file dialog and its export job without a window, a user or a database
 * server. The dialog tests put a fake backend in place, start a pick, answer it and poll the job
 * slot until the result arrives. The export tests write a small log to a temporary folder, run the
 * job on the calling thread and take its one message from a channel. The trace comparison then has
 * python-can read the exported files and sets them against the trace that the viewer loads from
 * the same log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "haldora/logs/export_formats.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/collectors.hpp"
#include "zvd_view/export_job.hpp"
#include "zvd_view/open.hpp"
#include "zvd_view/pick.hpp"

namespace zvd_view_jobs_test {

namespace fs = std::filesystem;
namespace fp = haldora::file_picker;
namespace zv = haldora::zvd_view;
namespace zc = testkit::zvd_config;
using testkit::LogBytes;

// The headless context is declared first because the handle below is built from it, and members
// are initialised in the order of declaration. The dialog backend is set outside this object, so
// the destructor has to reset it, or a later test would still meet this test's fake.
struct Gui {
  testkit::gui::HeadlessContext headless{{800.0f, 600.0f}};
  haldora::gui::GuiContextHandle context = std::make_shared<haldora::gui::GuiContext>(
      headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  Gui() { fp::set_dialog_backend(dialogs); }
  ~Gui() { fp::set_dialog_backend(nullptr); }
};

// The outer optional is empty when the job has not finished after 1000 polls of 10 ms, about ten
// seconds. The inner expected holds the job's own value or its error text, so callers check both
// layers before they read the value.
template <class T>
std::optional<std::expected<T, std::string>> wait(const fp::JobSlot<T>& slot) {
  for (int i = 0; i < 1000; ++i) {
    if (auto polled = fp::poll_job(slot, nullptr)) return polled;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(PickLogFiles, OneDialogPerSlotItsFlagAndEveryPath) {
  Gui gui;
  zv::LogChooser chooser;
  // The two calls pass different flags on purpose. If the second one got through, the flag would
  // end up false and a second dialog would be shown.
  zv::pick_log_files(chooser, gui.context, true);
  // The second call of the same frame finds the slot filled.
  zv::pick_log_files(chooser, gui.context, false);
  // The dialog may come up after the pick call has returned, so the test waits for it before it
  // looks at what was shown.
  ASSERT_TRUE(gui.dialogs->wait_shown(1));
  EXPECT_TRUE(chooser.flag);
  const auto shown = gui.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].op, testkit::gui::FakeDialogs::Op::OpenFiles);
  EXPECT_EQ(shown[0].dialog.title, "Open Zov data file");
  EXPECT_EQ(shown[0].dialog.filters,
            (std::vector<fp::FileFilter>{{"Zov data files", {"zvd", "zve"}}}));
  // The paths are given out of alphabetical order, so the comparison below also shows that the
  // order of the answer is kept.
  gui.dialogs->answer(std::vector<fs::path>{"/logs/b.zvd", "/logs/a.zve"});
  auto result = wait(chooser.slot);
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(**result, (std::vector<fs::path>{"/logs/b.zvd", "/logs/a.zve"}));
  EXPECT_EQ(gui.dialogs->shown().size(), 1u);
}

TEST(PickLogFiles, NoneWhileBusyAndCancelGivesNoPaths) {
  Gui gui;
  zv::LogChooser chooser;
  {
    // The job that begin_job returns keeps the context busy for as long as it lives. The inner
    // block ends its life, and without that the second pick would be refused like the first.
    auto busy = fp::begin_job(gui.context, "another dialog");
    ASSERT_TRUE(busy.has_value());
    zv::pick_log_files(chooser, gui.context, true);
    EXPECT_TRUE(chooser.slot.empty());
    EXPECT_FALSE(chooser.flag);
  }
  zv::pick_log_files(chooser, gui.context, true);
  ASSERT_TRUE(gui.dialogs->wait_shown(1));
  // An empty answer stands for a cancelled dialog. It is no error: the job succeeds, and its value
  // is an optional without paths.
  gui.dialogs->answer(std::nullopt);
  auto result = wait(chooser.slot);
  ASSERT_TRUE(result && *result);
  EXPECT_FALSE(result->value().has_value());
  // The busy slot came back when the dialog closed.
  EXPECT_TRUE(fp::begin_job(gui.context, "next").has_value());
}

// Two CAN buses: classic, extended and CAN FD frames.
fs::path write_log(const fs::path& folder) {
  // UID 2 belongs to interface 1 and UID 4 to interface 3, so the frames alternate between two
  // buses. With a precision of 10 a tick is 10 microseconds: the stamps 5000 and 5250 lie 2.5 ms
  // apart. The frame 0x7FF has no data bytes, which covers the length 0. The two samples of UID 30
  // are no bus frames and must not appear in a trace file.
  auto c = zc::log_config(10);
  zc::can_interface(c, 1, 0);
  zc::can_message(c, 2, 1);
  zc::can_interface(c, 3, 1);
  zc::can_message(c, 4, 3);
  zc::set(zc::channel(c, 30, 10), "PhysicalNumber", zvd::blocks::PropValue::u8(1));
  testkit::ZvdLogBuilder b(zc::config_area(c));
  namespace cl = zvd::collectors;
  b.records(std::vector<LogBytes>{
      testkit::can_record(2, 5000, 0x123, 0, {1, 2, 3, 4, 5, 6, 7, 8}),
      testkit::can_record(4, 5250, 0x1ABCDEF, cl::kCanExtended, {0xA0, 0xA1, 0xA2}),
      testkit::can_record(2, 7000, 0x7FF, 0, {}),
      testkit::can_record(4, 9000, 0x10, 0, {0x55}),
      testkit::sample_u32(30, 9100, 7),
      testkit::sample_u32(30, 9200, 8),
  });
  const fs::path path = folder / "Trip_1234567_20251216_162000.zvd";
  b.write(path);
  return path;
}

// The request points into the shared format table and picks its entry by position. If entries are
// moved or inserted there, the indexes used in this file have to follow.
zv::ViewerExportRequest asc_request(const fs::path& log, const fs::path& out) {
  zv::ViewerExportRequest r;
  r.request.log_path = log;
  r.request.output_path = out;
  r.request.format = &haldora::logs::kExportFormats[6];
  return r;
}

// The job runs to its end inside the call, so one try_recv without waiting is enough, and a
// missing message is an error. The key store works in a temporary folder, which is declared before
// it and therefore outlives it. The services go in by reference to a local, which is fine only
// while the job does not run on after the call.
zv::LogJobMessage run_export(zv::ViewerExportRequest request, std::shared_ptr<haldora::common::JobProgress> p,
                             fenwyr_files::data::writers::BatchSender send = {}) {
  auto [tx, rx] = fenwyr_core::channel::make_unbounded<zv::LogJobMessage>();
  testkit::TempDir keys;
  platform::key_store::KeyStore store(keys / "keys");
  fenwyr_files::data::writers::ExportJobServices services;
  services.keys = &store;
  services.send_batch = std::move(send);
  zv::export_job(std::move(request), std::move(tx), std::move(p), services);
  auto message = rx.try_recv();
  if (!message) throw std::runtime_error("no message");
  return std::move(*message);
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The frames python-can reads from an ASC file equal the trace's entries.
void expect_trace_file(const fs::path& file, const zv::Trace& trace) {
  SCOPED_TRACE(file.filename().string());
  const auto run = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "live_export_check.py",
                                       {"frames", "asc", file.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream in(run.output);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), trace.size()) << run.output;
  double first = 0.0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto w = words(lines[i]);
    ASSERT_EQ(w.size(), 10u) << lines[i];
    const double time = std::stod(w[0]);
    if (i == 0) first = time;
    const zv::TraceEntry& e = trace[i];
    // Both sides are taken relative to their own first frame, so a different zero point in the
    // file does not matter. The difference may be up to one microsecond.
    EXPECT_NEAR(time - first, e.time - trace[0].time, 1e-6) << lines[i];
    EXPECT_EQ(w[2], fmt::format("id={:x}", e.identifier)) << lines[i];
    EXPECT_EQ(w[3], fmt::format("ext={:d}", (e.flags & zv::kCanExtended) != 0)) << lines[i];
    EXPECT_EQ(w[8], fmt::format("dlc={}", e.length)) << lines[i];
    // Each byte gives two lower-case digits, so A0 A1 A2 becomes "data=a0a1a2" and a frame without
    // bytes leaves just "data=".
    std::string hex;
    for (std::uint8_t byte : trace.data(e)) hex += fmt::format("{:02x}", byte);
    EXPECT_EQ(w[9], "data=" + hex) << lines[i];
  }
}

// python-can reads the trace that the console's conversion and the viewer's
// export write as the viewer reads the log: the same frames in the same
// order, times apart from the first.
TEST(ViewerExport, TheTraceFileMatchesTheViewersTrace) {
  testkit::TempDir dir;
  const fs::path log = write_log(dir.path());
  const fs::path out = dir / "trip.asc";
  const auto message = run_export(asc_request(log, out), std::make_shared<haldora::common::JobProgress>());
  ASSERT_TRUE(std::holds_alternative<zv::LogExported>(message));
  EXPECT_EQ(std::get<zv::LogExported>(message).text, fmt::format("File {} successfully exported!", out.string()));
  const fs::path converted = dir / "console.asc";
  // The console is run as a separate program through the shell. The call returns when it has
  // ended, so the converted file is complete before it is read.
  const std::string command =
      fmt::format("'{}' convert-file -I '{}' -O '{}' >/dev/null", HALDORA_CLI_BINARY, log.string(), converted.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  // The expected trace comes from the viewer's own loading code and not from the list in
  // write_log, so the test compares what two readers make of one log.
  auto opened = zvd::reader::open_reader(zvd::reader::LogSource::file(log), log.filename().string(), true);
  ASSERT_TRUE(opened.has_value());
  auto loaded = zv::load_opened_log(std::make_shared<zvd::reader::ZvdReader>(std::move(*opened)), false,
                                    std::make_shared<haldora::common::JobProgress>());
  ASSERT_TRUE(std::holds_alternative<zv::LogLoaded>(loaded));
  const zv::Trace& trace = std::get<zv::LogLoaded>(loaded).result.trace;

  expect_trace_file(out, trace);
  expect_trace_file(converted, trace);
}

TEST(ViewerExport, TheDriversCompletionTextWins) {
  testkit::TempDir dir;
  // The output path stays empty because this export goes to a database. The request is later
  // passed by copy, as its target is needed again for the expected text.
  zv::ViewerExportRequest r = asc_request(write_log(dir.path()), {});
  r.request.format = &haldora::logs::kExportFormats[3];
  r.request.influxdb_target = haldora_services::influxdb::InfluxDbSettings{"http://127.0.0.1:9/", "org", "trips", "t"};
  std::uint64_t lines = 0;
  // The callback takes the place of the network: it counts the lines, adds them to the batch and
  // reports success. It may capture a local by reference because the job is over when run_export
  // returns.
  const auto message = run_export(r, std::make_shared<haldora::common::JobProgress>(),
                                  [&](auto& batch, std::string_view, std::uint64_t n) -> std::expected<void, std::string> {
                                    lines += n;
                                    batch.lines_written += n;
                                    return {};
                                  });
  ASSERT_TRUE(std::holds_alternative<zv::LogExported>(message));
  // The two samples of UID 30 give one line each. The four CAN frames add none, as the request
  // names no database to decode them.
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(std::get<zv::LogExported>(message).text,
            "Sent 2 values to " + haldora_services::influxdb::target_text(*r.request.influxdb_target));
}

TEST(ViewerExport, FailuresAreTheDriversText) {
  testkit::TempDir dir;
  const fs::path log = write_log(dir.path());
  struct Case {
    const char* what;
    fs::path log;
    bool cancel;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"cancelled", log, true, "Export cancelled"},
      {"no such log", dir / "gone.zvd", false, "This file could not be found. It may have been moved or deleted."},
  };
  for (const Case& c : cases) {
    auto p = std::make_shared<haldora::common::JobProgress>();
    // Cancel is set before the job starts, so the outcome does not depend on timing.
    if (c.cancel) p->cancel.set();
    const auto message = run_export(asc_request(c.log, dir / "out.asc"), p);
    ASSERT_TRUE(std::holds_alternative<zv::LogFailed>(message)) << c.what;
    EXPECT_EQ(std::get<zv::LogFailed>(message).text, c.text) << c.what;
    // Neither failure may leave an output file behind, not even an empty one. Both cases use the
    // same path, so a file left by the first would also show in the second.
    EXPECT_FALSE(fs::exists(dir / "out.asc")) << c.what;
  }
}

}  // namespace zvd_view_jobs_test
