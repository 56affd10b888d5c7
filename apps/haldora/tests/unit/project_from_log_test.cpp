/*
 * Builds logs in a temporary directory and checks what project_from_log makes of them, with a
 * scripted codec deciding how the load of the configuration ends. The direct cases look at the
 * returned project or error text and at the calls the codec recorded. The last two go through the
 * window's job list instead: a job is started, joined and then polled, because the outcome reaches
 * the window in the poll and not when the worker ends.
 */
#include "project/from_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "project/apply.hpp"
#include "project_fixture.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/zvd.hpp"

namespace project_from_log_test {

namespace fs = std::filesystem;
namespace jobs = haldora::project::jobs;
using haldora::project::project_from_log;
using haldora_model::project::InterfaceKind;
using testkit::ScriptedCodec;

const std::string kEmpty = "This file is empty. Choose a recorded Zov data log or download it again.";

// Used twice: write_log puts it into the log, and the load test encodes it again to get the bytes
// it expects. Both sides have to come from here, or the byte comparison fails.
zvd::blocks::ZvdConfig one_can_config() {
  auto config = testkit::zvd_config::log_config();
  testkit::zvd_config::can_interface(config, 1, 0);
  testkit::zvd_config::can_message(config, 2, 1);
  return config;
}

class ProjectFromLog : public ::testing::Test {
 protected:
  fs::path write_log(const std::string& name) {
    testkit::ZvdLogBuilder builder(testkit::zvd_config::config_area(one_can_config()));
    std::vector<testkit::LogBytes> records{testkit::can_record(2, 1000, 0x123, 0, {1, 2, 3, 4})};
    builder.records(records);
    return builder.write(dir.path() / name);
  }
  fs::path write_empty(const std::string& name) {
    // The unnamed stream creates the file and closes it at the end of the statement, so a file of
    // zero bytes is on disk when the path is returned.
    std::ofstream(dir.path() / name, std::ios::binary);
    return dir.path() / name;
  }
  // Must stay above keys, whose initializer reads dir.path(). Members are built in this order and
  // destroyed in reverse, so the directory also outlives the key store.
  testkit::TempDir dir;
  platform::key_store::KeyStore keys{dir.path() / "keys"};
};

TEST_F(ProjectFromLog, UnusableLogGivesTheCheckTextAndNeverLoads) {
  ScriptedCodec codec;
  auto result = project_from_log(write_empty("empty.zvd"), codec, keys);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kEmpty);
  // No call recorded means the log was turned down before the codec was asked for anything.
  EXPECT_TRUE(codec.calls.empty());
}

TEST_F(ProjectFromLog, RefusedConfigurationNamesTheLog) {
  ScriptedCodec codec;
  codec.loads.push_back(ScriptedCodec::failing("bad block"));
  const fs::path path = write_log("trip.zvd");
  auto result = project_from_log(path, codec, keys);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "The configuration in " + path.string() + " could not be read: bad block");
}

TEST_F(ProjectFromLog, LoadsTheLogConfigurationAsZvcIntoAProjectWithTheStandardInterfaces) {
  ScriptedCodec codec;
  // The loader sees the interfaces the new project already has, and marks
  // what a project made from a log starts without.
  std::size_t interfaces_at_load = 0;
  // Runs inside project_from_log, so the captured local is still alive. The name set here has to
  // survive the load, while the source file and the edited mark have to be cleared after it.
  codec.loads.push_back(ScriptedCodec::loader([&](haldora_model::project::Project& p) {
    interfaces_at_load = p.interfaces.size();
    p.source_file = "elsewhere.zpf";
    p.configuration_edited = 1;
    p.name = "Trip";
  }));
  auto result = project_from_log(write_log("trip.zvd"), codec, keys);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(interfaces_at_load, 11u);

  // Counts by kind, so the order of the interfaces is not fixed by this test. The four counts add
  // up to the 11 seen by the loader: 4 + 1 + 2 + 4.
  std::map<InterfaceKind, int> kinds;
  for (const auto& interface : result->interfaces) ++kinds[interface.kind];
  const std::map<InterfaceKind, int> standard{
      {InterfaceKind::Can, 4}, {InterfaceKind::Channels, 1}, {InterfaceKind::Lin, 2}, {InterfaceKind::Custom, 4}};
  EXPECT_EQ(kinds, standard);
  EXPECT_EQ(result->name, "Trip");
  EXPECT_FALSE(result->source_file.has_value());
  EXPECT_EQ(result->configuration_edited, 0);

  auto config = one_can_config();
  auto expected = zvd::zvd::encode_config(config, true);
  ASSERT_TRUE(expected.has_value());
  ASSERT_EQ(codec.calls.size(), 1u);
  EXPECT_EQ(codec.calls[0].operation, "load_configuration_plain");
  EXPECT_FALSE(codec.calls[0].from_archive);
  // Built from iterators rather than a C string, so zero bytes in the encoded configuration stay
  // part of the comparison.
  EXPECT_EQ(codec.calls[0].input, std::string(expected->begin(), expected->end()));
}

TEST_F(ProjectFromLog, TheRequestInstallsTheProjectAndNamesTheLog) {
  project_test::ProjectBench bench;
  auto codec = std::make_shared<ScriptedCodec>();
  codec->loads.push_back(ScriptedCodec::loader([](haldora_model::project::Project& p) { p.name = "Trip"; }));
  bench.app.project_window.codec = codec;
  bench.app.project_window.seams.apply_job_result = haldora::project::jobs::apply_result;
  // Stands in for the job so that it reads with the fixture's key store. The path and the codec
  // handle are captured by value because the body runs on a worker after this lambda has returned.
  bench.app.project_window.seams.log_job = [this](std::string path, haldora::project::CodecHandle handle) {
    return haldora::project::JobBody([this, path, handle](haldora::project::JobSender& sender) {
      auto project = project_from_log(path, *handle, keys);
      if (!project) {
        sender.send(haldora::project::JobMessage(project.error()));
        return;
      }
      sender.send(haldora::project::JobMessage(haldora::project::ProjectJobResult(
          haldora::project::job_result::LogConfigurationLoaded{path, std::move(*project)})));
    });
  };
  const fs::path path = write_log("trip.zvd");
  // Taken before the request, as installing the loaded project has to raise it.
  const auto generation = bench.app.project_window.generation;
  jobs::apply_request(bench.app, haldora::project::request::ProjectFromLog{path.string()}, bench.app.context);
  ASSERT_EQ(bench.app.project_window.jobs.size(), 1u);
  EXPECT_EQ(bench.app.project_window.jobs[0].label, "Reading the configuration of " + path.string());
  bench.join();
  jobs::poll(bench.app);
  EXPECT_EQ(bench.status(), "Loaded the configuration Trip used to record " + path.string());
  EXPECT_EQ(bench.app.project_window.project.name, "Trip");
  EXPECT_GT(bench.app.project_window.generation, generation);
  EXPECT_FALSE(bench.app.project_window.current_file.has_value());
}

TEST_F(ProjectFromLog, TheJobWithoutACodecSendsTheSchemaNotice) {
  project_test::ProjectBench bench;
  // No log is written for this case, yet the answer is the schema notice and not a complaint about
  // the log.
  bench.start("Reading the configuration of x.zvd", haldora::project::jobs::project_from_log_job("x.zvd", nullptr));
  bench.join();
  jobs::poll(bench.app);
  EXPECT_TRUE(bench.app.project_window.project_status_is_error);
  EXPECT_TRUE(bench.status().starts_with("ZovConfig.xsd was not found"));
}

}  // namespace project_from_log_test
