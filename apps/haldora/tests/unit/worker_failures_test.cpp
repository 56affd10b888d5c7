// Every background job of the program starts through the one guarded worker
// start: a thread the system refuses and a body that throws both end the job
// with its failure text ("<what> failed: <reason>"), so no pane waits for
// ever and no throw ends the program.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "cloud_browser/data.hpp"
#include "cloud_browser/job_cell.hpp"
#include "cloud_browser/listing.hpp"
#include "cloud_browser/logs/mod.hpp"
#include "cloud_browser/mod.hpp"
#include "cloud_browser/state.hpp"
#include "haldora/project/publish.hpp"
#include "haldora_services/s3.hpp"
#include "library/pane.hpp"
#include "platform/worker.hpp"
#include "cloud_browser/job_start.hpp"

namespace worker_failures_test {

using namespace haldora::cloud_browser;
using namespace std::chrono_literals;
using haldora_model::accounts::CloudAccount;

constexpr std::chrono::year_month_day kDay{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}};

// The settings have to be complete enough for client_from_settings, because one job below
// dereferences its result without a test.
CloudAccount account() {
  CloudAccount a;
  a.s3_type = 1;
  a.endpoint = "http://127.0.0.1:9";  // never reached: the listers are fakes
  a.bucket = "fleet";
  a.region = "eu-west-3";
  a.access_key = "AKIDEXAMPLE";
  a.secret_key = "secret";
  return a;
}

// A lister that throws, or one that is never asked (the start is refused).
class ThrowingLister : public CloudLister {
 public:
  // Throws although the return type could carry an error, so the failure has to be caught around
  // the job and cannot come back as an ordinary result.
  std::expected<FolderListing, std::string> list_folder(std::string_view) override {
    throw std::runtime_error("lister broke");
  }
  std::expected<std::vector<S3Object>, std::string> list_objects(std::string_view) override {
    throw std::runtime_error("lister broke");
  }
};

// A bucket whose every operation throws.
class ThrowingBucket : public BucketOperations {
 public:
  // The name can be read without a throw, so a job may use it before its first operation breaks.
  std::string bucket() const override { return "fleet"; }
  ProbeResult probe() override { throw std::runtime_error("bucket broke"); }
  std::expected<std::string, std::string> root_page(std::optional<std::string_view>) override {
    throw std::runtime_error("bucket broke");
  }
  std::expected<std::optional<haldora_services::s3::ObjectBody>, std::string> get_object(std::string_view) override {
    throw std::runtime_error("bucket broke");
  }
  std::expected<std::vector<MultipartUpload>, std::string> list_multipart_uploads(std::string_view) override {
    throw std::runtime_error("bucket broke");
  }
  std::expected<haldora_services::s3::FolderListing, std::string> list_folder(std::string_view) override {
    throw std::runtime_error("bucket broke");
  }
  std::optional<UploadParts> list_upload_parts(const MultipartUpload&) override {
    throw std::runtime_error("bucket broke");
  }
};

// Asks up to 1000 times with pauses of 2 ms, so it gives up after some two seconds. An empty slot
// ends the loop at once, which makes a job that never got a cell look like one without an answer.
template <class T>
std::optional<T> wait_take(JobCellSlot<T> slot) {
  for (int i = 0; i < 1000 && slot; ++i) {
    if (auto value = take_job_result(slot)) return value;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

// The limit turns a job that never answers into a failed comparison rather than a test run that
// hangs.
template <class T>
std::optional<T> wait_receive(fenwyr_core::channel::Receiver<T>& receiver) {
  return receiver.recv_for(10s);
}

// Gives no answer and an unexpected value texts of their own, so the comparison fails with a
// readable reason and error() is not called on a value.
template <class T>
std::string error_of(const std::optional<std::expected<T, std::string>>& got) {
  if (!got) return "(no answer)";
  if (*got) return "(a value)";
  return got->error();
}
// The same for jobs whose failure is a translatable text. Reading the English form keeps the
// comparison free of the current language.
template <class T>
std::string error_of(const std::optional<std::expected<T, haldora::i18n::Text>>& got) {
  if (!got) return "(no answer)";
  if (*got) return "(a value)";
  return got->error().english();
}

// One kind of job: starts it and gives the failure text it ended with.
struct JobKind {
  // Shown in the trace of a failing check and also the key into the table of expected texts, so
  // both places must spell it alike.
  const char* name;
  const char* what;  // the job's name in its failure text
  // Builds its own state and waits for the answer before that state goes, so each kind can run
  // alone and be repeated in both tests.
  std::function<std::string()> run;
};

std::vector<JobKind> job_kinds() {
  return {
      {"the days of a logger", "Listing the days",
       [] {
         CloudBrowserState state;
         logs::open_logger_logs(state, account(), "ZOV_SN1234567", false);
         return error_of(wait_take(state.days_cell));
       }},
      {"the logs of a day", "Listing the logs",
       [] {
         CloudBrowserState state;
         // The connection, folder and day are filled in by hand, as opening the logger would start
         // the job for its days as well.
         state.logs_connection = *haldora_services::s3::client_from_settings(account());
         state.logs_folder = "ZOV_SN1234567";
         state.selected_day = kDay;
         logs::reload_day_logs(state);
         return error_of(wait_take(state.day_logs_cell));
       }},
      {"the loggers of an account", "Listing the loggers",
       [] {
         CloudBrowserAccount entry;
         entry.account = account();
         // Ignores the client it is given, so the listing breaks in the fake bucket and nothing
         // goes out to the network.
         start_logger_listing(entry, [](haldora_services::s3::S3Client) -> BucketHandle {
           return std::make_shared<ThrowingBucket>();
         });
         return error_of(wait_take(entry.listing_job));
       }},
      {"a database import", "Import",
       [] {
         haldora::library::LibraryState library;
         // Throws without using the sender, so the answer awaited below has to come from the code
         // that started the job.
         library.import_job = [](fenwyr_core::channel::Sender<haldora::library::LibraryImportAnswer>,
                                 std::filesystem::path) { throw std::runtime_error("parser broke"); };
         haldora::library::start_import(library, "/data/engine.dbc");
         // The newest entry belongs to this import. It has to be in the list even when the thread
         // is refused, since back() needs an element.
         return error_of(wait_receive(library.pending.back().answer));
       }},
      {"a publication", "Publishing to fleet/configs",
       [] {
         haldora::project::PublishRequest request;
         // Bucket and folder make up the job's name in its failure text, here fleet/configs.
         request.bucket = "fleet";
         request.folder = "configs";
         auto started = haldora::project::start_publication(
             request, [](const haldora::project::PublishRequest&) -> std::expected<std::string, std::string> {
               throw std::runtime_error("publisher broke");
             });
         auto got = wait_receive(started.receiver);
         // Unpacks the outcome by hand, with the same texts for no answer and for a value as
         // error_of.
         return got ? (got->outcome ? std::string("(a value)") : got->outcome.error()) : "(no answer)";
       }},
  };
}

struct Guarded : ::testing::Test {
  void SetUp() override {
    logs::use_lister_factory([](const haldora_services::s3::S3Client&) -> std::shared_ptr<CloudLister> {
      return std::make_shared<ThrowingLister>();
    });
  }
  // The lister factory and the starter are set through free functions and would outlast the test,
  // so both are taken out again here, also after a failed check.
  void TearDown() override {
    logs::use_lister_factory({});
    platform::worker::set_starter({});
  }
};

TEST_F(Guarded, ARefusedThreadEndsEveryKindOfJobWithItsReason) {
  // The code std::thread reports when the system cannot give it another thread.
  const std::error_code refusal = std::make_error_code(std::errc::resource_unavailable_try_again);
  // Throws on the calling thread and lets the body go without running it. The failure text can
  // then come only from the code around the start, not from the job.
  platform::worker::set_starter([refusal](std::move_only_function<void()>) { throw std::system_error(refusal); });
  for (const JobKind& kind : job_kinds()) {
    SCOPED_TRACE(kind.name);
    // The reason is read from the error code because its wording belongs to the platform.
    EXPECT_EQ(kind.run(), std::string(kind.what) + " failed: " + refusal.message());
  }
}

TEST_F(Guarded, ABodyThatThrowsEndsItsJobWithTheReason) {
  // The bodies throw through the fakes; the texts are the jobs' own where
  // the job already names its failures, else the guard's.
  const std::map<std::string, std::string> expected = {
      {"the days of a logger", "Listing the days failed: lister broke"},
      {"the logs of a day", "Listing the logs failed: lister broke"},
      {"a database import", "Import failed: parser broke"},
  };
  for (const JobKind& kind : job_kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string text = kind.run();
    // The listing of the loggers and the publication are not in the table, so for these two it is
    // enough that the fake's reason survives somewhere in the text.
    if (const auto it = expected.find(kind.name); it != expected.end()) {
      EXPECT_EQ(text, it->second);
    } else {
      // Jobs that catch for themselves say what broke in their own words.
      EXPECT_NE(text.find("broke"), std::string::npos) << text;
    }
  }
}

}  // namespace worker_failures_test
