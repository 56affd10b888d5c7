/*
 * Tests the work that runs beside the file jobs: publications, the database load, the map tile
 * pool and the steps at exit. Functions passed in take the place of the network and the importer,
 * and a gate holds them where the test must look while they run. Results come back over channels,
 * so a received result also tells the test that the work behind it is done. Publications and file
 * jobs both feed the question asked before closing. The last test lets a real process end, and so
 * runs it in a child.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "haldora/app/exit.hpp"
#include "haldora/i18n.hpp"
#include "haldora/live/database_job.hpp"
#include "haldora/map/tiles.hpp"
#include "haldora/project/publish.hpp"
#include "job_fixture.hpp"
#include "platform/atomic_file.hpp"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- publications ------------------------------------------------------------

using haldora::project::PublishRequest;

TEST(Publications, TwoRunInParallelReportApartAndHoldTheCloseRule) {
  // Holds both publishers inside their call, so the running list and the close prompt can be read
  // while neither can finish.
  std::promise<void> go;
  auto go_future = go.get_future().share();
  std::atomic<int> inside{0};
  auto publisher = [&, go_future](const PublishRequest& r) -> std::expected<std::string, std::string> {
    inside.fetch_add(1);
    go_future.wait();
    if (r.folder == "bad") return std::unexpected(std::string("Access denied: check the keys"));
    return "Published " + std::to_string(r.files.size()) + " files to " + r.folder;
  };
  auto first = haldora::project::start_publication({"  fleet-bucket ", "1234567", {{"a.zvc", {1}, "x"}}}, publisher);
  auto second = haldora::project::start_publication({"fleet-bucket", "bad", {}}, publisher);
  EXPECT_EQ(first.label, "Publishing to fleet-bucket/1234567");
  ASSERT_TRUE(jobs_test::JobFixture::eventually([&] { return inside.load() == 2; }));  // both at once
  // Has no busy job and no pending one, so the subject found below can come only from the running
  // publications.
  haldora::file_picker::FilePickerShared shared;
  EXPECT_EQ(haldora::project::running_publications(),
            (std::vector<std::string>{"Publishing to fleet-bucket/1234567", "Publishing to fleet-bucket/bad"}));
  // With two running, the prompt names the one started first.
  EXPECT_EQ(haldora::app::close_prompt_subject(shared), "Publishing to fleet-bucket/1234567");
  go.set_value();
  auto a = first.receiver.recv();
  auto b = second.receiver.recv();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->outcome.value_or(""), "Published 1 files to 1234567");
  EXPECT_EQ(b->outcome.error(), "Access denied: check the keys");
  EXPECT_EQ(b->label, "Publishing to fleet-bucket/bad");
  // Checked straight after the two results, so a publication must leave the running list before
  // its result can be received.
  EXPECT_TRUE(haldora::project::running_publications().empty());
  EXPECT_FALSE(haldora::app::close_prompt_subject(shared));
}

// The label the status bar shows reads in the language shown, the bucket
// trimmed as in the English one.
TEST(Publications, LabelTextFollowsTheLanguage) {
  const PublishRequest request{"  fleet-bucket ", "1234567", {}};
  const haldora::i18n::Text label = haldora::project::publication_label_text(request);
  EXPECT_EQ(label.english(), haldora::project::publication_label(request));
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(label.str(), "正在发布到 fleet-bucket/1234567");
  // The plain label stays English under the guard; only the Text follows the language shown.
  EXPECT_EQ(haldora::project::publication_label(request), "Publishing to fleet-bucket/1234567");
}

TEST(CloseRule, NamesTheBusyJobOrAFileOperation) {
  haldora::file_picker::FilePickerShared shared;
  EXPECT_FALSE(haldora::app::close_prompt_subject(shared));
  shared.pending_jobs = 1;
  EXPECT_EQ(haldora::app::close_prompt_subject(shared), "A file operation");
  // The pending count is still 1, so this shows the order of choice: a busy job's label wins over
  // the general wording.
  shared.busy = true;
  shared.busy_label = "Import";
  EXPECT_EQ(haldora::app::close_prompt_subject(shared), "Import");
}

// ---- database load -----------------------------------------------------------

TEST(DatabaseLoad, SendsTheImportersResultAndHandsOnTheValue) {
  using Entries = std::vector<haldora::live::LibraryEntry>;
  using Message = haldora::live::DatabaseLoadMessageOf<Entries>;
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<Message>();
  // Needs no atomic: the loader thread is joined before this is read, and the join puts its write
  // first.
  std::uint8_t seen = 0;
  std::thread(haldora::live::load_database_job<Entries>,
              haldora::live::LoadDatabaseInputs<Entries>{
                  sender, "bus.arxml", 7,
                  [&](const fs::path& p, std::uint8_t v) -> std::expected<Entries, std::string> {
                    seen = v;
                    if (p.extension() == ".arxml") return std::unexpected(std::string("Not found CAN frames in this file."));
                    return Entries{};
                  }})
      .join();
  EXPECT_EQ(seen, 7);
  // No waiting is needed, since the joined thread has already sent its message.
  auto got = receiver.try_recv();
  ASSERT_TRUE(got);
  const auto* done = std::get_if<haldora::live::ImportDoneOf<Entries>>(&*got);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->result.error(), "Not found CAN frames in this file.");
}

// ---- map tiles -----------------------------------------------------------------

using namespace haldora::map;

TEST(TileWorkers, AtMostTwoFetchesAtOnceAndResultsCarryTheEarlierGeneration) {
  std::mutex m;
  std::condition_variable cv;
  int running = 0;
  int most = 0;
  bool open_gate = false;
  std::vector<std::string> names;
  auto fetcher = std::make_shared<const std::function<std::expected<TileImage, std::string>(const TileRequest&)>>(
      [&](const TileRequest& r) -> std::expected<TileImage, std::string> {
        // Linux limits a thread name to 16 bytes with the closing null, so this buffer holds any
        // name in full.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::unique_lock lock(m);
        names.emplace_back(name);
        // Counted under the lock, so the highest number of fetches inside at one time is exact.
        most = std::max(most, ++running);
        // The test and the held fetches wait on the same condition variable. Waking only one
        // waiter could pick a fetch and leave the test asleep.
        cv.notify_all();
        cv.wait(lock, [&] { return open_gate; });
        --running;
        if (r.x < 0) return std::unexpected(std::string("HTTP 404"));
        return TileImage{256, 256, {}};
      });
  // The counter is shared by the whole process, so the test compares with the value it finds
  // instead of assuming a start at 0.
  const std::uint64_t before = map_settings_generation().load();
  TilePool pool = start_tile_workers(fetcher);
  // Six requests for two workers, x from 0 to 4 and then -1, which the fetcher answers with an
  // error.
  for (int i = 0; i < 6; ++i) pool.requests.send(TileRequest{3, i == 5 ? -1 : i, 0});
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return running == 2; }));
  }
  std::this_thread::sleep_for(50ms);  // a third fetch would start in this time
  // Both held fetches began before this step, and the other four begin after it. That gives 2
  // older results out of 6 only if a fetch takes its generation when it starts, not when it ends.
  map_settings_generation().fetch_add(1);  // the settings are saved meanwhile
  {
    std::lock_guard lock(m);
    EXPECT_EQ(running, 2);
    // Stays open, so the four later fetches pass without waiting.
    open_gate = true;
  }
  cv.notify_all();
  int older = 0;
  int failed = 0;
  for (int i = 0; i < 6; ++i) {
    auto result = pool.results.recv_for(10s);
    ASSERT_TRUE(result);
    if (result->generation == before) ++older;
    if (!result->outcome) {
      ++failed;
      EXPECT_EQ(result->request.x, -1);
    }
  }
  EXPECT_EQ(older, 2);  // the two fetches that began before the save
  EXPECT_EQ(failed, 1);
  // Read without the lock: all six results have arrived, so no fetch is left to change these
  // values.
  EXPECT_EQ(most, 2);
  EXPECT_EQ(names, std::vector<std::string>(6, "map-tiles"));
  // The request sender goes: both workers end and close the results.
  pool.requests = fenwyr_core::channel::make_unbounded<TileRequest>().first;
  // Getting nothing could also mean that the 10 s ran out; the check for a drained channel tells
  // the two apart.
  EXPECT_FALSE(pool.results.recv_for(10s));
  EXPECT_TRUE(pool.results.drained());
}

// ---- exit --------------------------------------------------------------------

TEST(OnExit, ClosesThePortalAndTheLteFileThenStartsTheWatchdog) {
  // The process id keeps test runs side by side from writing to the same file.
  const fs::path log = fs::temp_directory_path() / ("haldora-lte-" + std::to_string(::getpid()) + ".log");
  haldora::app::ExitResources resources;
  auto [commands, portal_thread] = fenwyr_core::channel::make_unbounded<haldora::app::PortalCommand>();
  resources.portal = haldora::app::WebPortalWindow{true, commands, "https://portal"};
  resources.lte_log.emplace(std::fopen(log.c_str(), "w"));
  ASSERT_TRUE(resources.lte_log->is_open());
  ASSERT_TRUE(resources.lte_log->write("AT+CSQ\n"));
  // The watchdog is passed in as a function, so its start is counted here and this process is not
  // ended.
  int watchdogs = 0;
  haldora::app::on_exit(resources, [&] { ++watchdogs; });
  EXPECT_EQ(watchdogs, 1);
  EXPECT_FALSE(resources.portal);
  EXPECT_FALSE(resources.lte_log);
  EXPECT_EQ(portal_thread.try_recv(), haldora::app::PortalCommand::Close);
  EXPECT_EQ(platform::atomic_file::read_file(log).value_or(""), "AT+CSQ\n");  // flushed
  fs::remove(log);

  // With neither a portal nor a log open, the exit must pass over both and still start the
  // watchdog.
  haldora::app::ExitResources nothing;
  haldora::app::on_exit(nothing, [&] { ++watchdogs; });
  EXPECT_EQ(watchdogs, 2);  // only the watchdog
}

// The real watchdog in a child: a job thread blocked for good does not keep
// the process alive past the grace time.
TEST(OnExitDeathTest, EndsTheProcessWithZeroWhileAJobIsBlocked) {
  // In this style the child runs the test program afresh instead of going on from a bare fork,
  // which would copy only the calling thread and could leave locks held by the others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Left alone, the child would sleep for 60 s and then exit with 3, so a status of 0 shows that
  // the watchdog ended it earlier.
  EXPECT_EXIT(
      {
        std::thread([] {
          // Only this thread owns the promise and it never sets it, so the wait cannot return.
          std::promise<void> never;
          never.get_future().wait();
        }).detach();
        haldora::app::ExitResources resources;
        const auto start = steady_clock::now();
        haldora::app::on_exit(resources);
        std::this_thread::sleep_for(60s);
        std::fprintf(stderr, "still running after %lld s\n",
                     static_cast<long long>(duration_cast<seconds>(steady_clock::now() - start).count()));
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
