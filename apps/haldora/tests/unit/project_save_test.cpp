// The save job: what it sends for each target and project, and what it
// leaves on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "haldora_model/project/open.hpp"
#include "haldora_model/project/save.hpp"
#include "project/save.hpp"
#include "project_fixture.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/temp_dir.hpp"

namespace project_save_test {

namespace fs = std::filesystem;
namespace hp = haldora_model::project;
using haldora::project::JobMessage;
using haldora::project::jobs::SaveRequest;
using project_test::ProjectFixture;
using haldora::project::ProjectJobResult;
namespace job_result = haldora::project::job_result;
namespace jobs = haldora::project::jobs;

// The scripted codec returns this text as its build, and the tests also use it as the content of
// the archive entry "Truck.xml". Its name matches the project from truck(), so target names that
// start with "Truck" keep the stem.
const std::string kConfig = "<?xml version=\"1.0\"?>\n<KOLVENCONFIG version=\"1\"><Name>Truck</Name></KOLVENCONFIG>";
// A configuration as a logger gave it, with an item the editor cannot show.
const std::string kStored = "\t <KOLVENCONFIG version=\"1\"><Name>Logger</Name><Odd/></KOLVENCONFIG>\r\n";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

hp::Project truck() {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  p.name = "Truck";
  return p;
}

// Runs the body here and returns what it sent.
JobMessage run(SaveRequest request) {
  // The body runs on this same thread, so the channel has to be unbounded: nobody receives until
  // save_project has returned. try_recv does not wait, so a body that sent nothing shows up as an
  // empty result and not as a hang.
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<JobMessage>();
  haldora::project::jobs::save_project(std::move(request), sender);
  auto message = receiver.try_recv();
  EXPECT_TRUE(message.has_value());
  EXPECT_FALSE(receiver.try_recv().has_value());  // exactly one
  // An empty result becomes a text message, so callers can go on with failure() and saved()
  // without dereferencing an empty optional. saved() then gives null and the test prints "nothing
  // sent".
  return message ? std::move(*message) : JobMessage(std::string("nothing sent"));
}

// Any message that is not a text gives "<saved>", so a save that succeeds where a failure was
// expected shows a readable mismatch.
std::string failure(const JobMessage& message) {
  const auto* text = std::get_if<std::string>(&message);
  return text ? *text : std::string("<saved>");
}

// Unwraps two variants, the message and then the job result, and gives null if either holds
// something else. The pointer leads into the message, so the caller must keep the message alive
// while using it.
const job_result::Saved* saved(const JobMessage& message) {
  const auto* result = std::get_if<ProjectJobResult>(&message);
  return result ? std::get_if<job_result::Saved>(result) : nullptr;
}

// Gives 0 when the file cannot be read by stat. Comparing the number before and after a save tells
// a replaced file from one rewritten in place, because truncating and writing a file keeps its
// inode.
ino_t inode(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SaveJob, FailuresSendOneTextAndKeepTheTarget) {
  struct Case {
    const char* what;
    std::string target;  // under the folder; "{dir}" in `expected` is the folder
    std::uint8_t format;
    bool codec;
    bool config_entry;
    // "{dir}" has to be filled in at run time since each case gets its own folder. The trailing
    // '*' is for messages whose end comes from the system and may differ between machines.
    std::string expected;  // whole, or its start when it ends in '*'
  };
  const std::string schema(hp::kMissingSchemaNotice);
  const std::vector<Case> cases = {
      {"special character", "Bad#.zpf", 0, true, true,
       "Save failed: Special characters !@#$%^&*(){}| are not allowed in config name"},
      {"empty name", " .xml", 1, true, true, "Save failed: Enter a file name"},
      {"not a project file", "Truck.zip", 0, true, true, "Save failed: not a project file: {dir}/Truck.zip"},
      {"configuration without codec", "Truck.xml", 1, false, true, "Save failed: " + schema},
      {"archive without codec or configuration", "Truck.zpf", 0, false, false,
       "Save failed: " + std::string(hp::kNeedsCodec) + schema},
      {"codec fails", "Old.zpf", 0, true, true, "Save failed: configuration: no schema match"},
      {"parent is a file", "Old.zpf/Truck.zpf", 0, true, true, "Save failed: I/O error: *"},
      {"parent is a file, XML", "Old.zpf/Truck.xml", 1, true, true, "Save failed: *"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    // Old.zpf is the file that must survive, and also the obstacle: the targets
    // "Old.zpf/Truck.zpf" and "Old.zpf/Truck.xml" need it to be a folder. That fails whatever
    // rights the test user has, which a read-only folder would not do for root.
    const fs::path old = dir.write("Old.zpf", "the old archive");
    hp::Project project = truck();
    if (c.config_entry) project.entries.push_back({"Truck.xml", bytes(kConfig), 0, 0, 0, 0});
    auto codec = std::make_shared<testkit::ScriptedCodec>();
    // Both branches spell out the expected type because a bare string and std::unexpected have no
    // common type. The case is picked by its `what` text, so renaming "codec fails" in the table
    // would quietly give that case a working build.
    codec->builds.push_back(std::string(c.what) == "codec fails"
                                ? std::expected<std::string, std::string>(std::unexpected("no schema match"))
                                : std::expected<std::string, std::string>(kConfig));
    const JobMessage sent = run({project, dir / c.target, 0, c.codec ? codec : nullptr, c.format});
    std::string expected = c.expected;
    if (const auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.path().string());
    if (expected.ends_with('*')) {
      EXPECT_TRUE(failure(sent).starts_with(expected.substr(0, expected.size() - 1))) << c.what << ": " << failure(sent);
      // `expected` still holds its '*', so the message must be at least two characters longer than
      // the prefix. For "Save failed: *" the prefix has 13 characters and the message needs 15 or
      // more, which rules out an empty reason.
      EXPECT_GT(failure(sent).size(), expected.size()) << c.what;
    } else {
      EXPECT_EQ(failure(sent), expected) << c.what;
    }
    EXPECT_EQ(testkit::TempDir::read(old), "the old archive") << c.what;
    // Old.zpf must be the single entry left. A half-written target or a leftover temporary file
    // would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.what;
  }
}

// Which saves keep the project's identity and which give it a new one.
TEST(SaveJob, IdentityFollowsTheNameAndTheEdits) {
  struct Case {
    const char* what;
    std::string target;
    std::uint8_t format;
    bool stored_unchanged;  // a stored configuration with unshown items
    bool edited;
    bool renewed;
  };
  // For an archive the stem decides: "Van" against the name "Truck" renews the identity, while an
  // edit under the same stem does not. An unchanged stored configuration keeps it even under
  // another stem. For XML the edit decides and the stem does not: "Van.xml" unedited keeps the
  // identity, "Truck.xml" edited renews it.
  const std::vector<Case> cases = {
      {"archive, same stem, capital extension", "Truck.ZPF", 0, false, true, false},
      {"archive, another stem", "Van.zpf", 0, false, false, true},
      {"archive, another stem, stored configuration unchanged", "Van.zpf", 0, true, false, false},
      {"XML, not edited", "Van.xml", 1, false, false, false},
      {"XML, edited", "Truck.xml", 1, false, true, true},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    hp::Project project = truck();
    project.configuration_edited = c.edited ? 1 : 0;
    if (c.stored_unchanged) project.preserved_configuration = hp::PreservedConfiguration{kStored, {"<Odd/>"}};
    auto codec = std::make_shared<testkit::ScriptedCodec>();
    // Both answers are queued for each case, so the codec can serve either road. The calls
    // recorded afterwards then show which one the save took.
    codec->builds.push_back(kConfig);
    codec->reencodes.push_back(kStored);
    const auto uuid = project.uuid;
    // The request gets a copy of the project, so the uuid taken above can be compared with the one
    // in the result. The 7 is there to show that the flag comes back as it was given.
    const JobMessage sent = run({project, dir / c.target, 7, codec, c.format});
    const job_result::Saved* result = saved(sent);
    ASSERT_NE(result, nullptr) << c.what << ": " << failure(sent);
    EXPECT_EQ(result->path, dir / c.target) << c.what;
    EXPECT_EQ(result->flag, 7) << c.what;
    EXPECT_EQ(result->project.uuid != uuid, c.renewed) << c.what;
    EXPECT_EQ(result->project.name, fs::path(c.target).stem().string()) << c.what;
    EXPECT_EQ(result->project.source_file, dir / c.target) << c.what;
    EXPECT_EQ(result->project.configuration_edited, 0) << c.what;
    EXPECT_EQ(codec->calls.size(), 1u) << c.what;
    // The size check above does not stop the test, so this guard keeps calls[0] from reading an
    // empty list.
    if (!codec->calls.empty()) {
      EXPECT_EQ(codec->calls[0].operation == "reencode_configuration", c.stored_unchanged) << c.what;
    }
  }
}

// A configuration read from a logger, saved unedited, goes out as it came.
TEST(SaveJob, UnchangedStoredConfigurationSavesByteForByte) {
  testkit::TempDir dir;
  hp::Project project = truck();
  project.preserved_configuration = hp::PreservedConfiguration{kStored, {"<Odd/>"}};
  auto codec = std::make_shared<testkit::ScriptedCodec>();
  // No build is queued here, just the re-encoding. kStored starts with a tab and a blank and ends
  // with CRLF, so trimming or changing line ends on the way would show in the comparison.
  codec->reencodes.push_back(kStored);
  const fs::path target = dir / "Logger.xml";
  dir.write("Logger.xml", "an older configuration");
  const ino_t before = inode(target);
  ASSERT_NE(saved(run({project, target, 0, codec, 1})), nullptr);
  const fs::path expected = dir.write("expected.bin", kStored);
  // cmp compares the two files outside this program and exits with 0 when they are identical. The
  // quotes keep a folder path with blanks in one piece.
  const std::string cmp = "/usr/bin/cmp -s '" + target.string() + "' '" + expected.string() + "'";
  EXPECT_EQ(std::system(cmp.c_str()), 0);
  // The file was replaced by a new one, not written over in place.
  EXPECT_NE(inode(target), before);

  // Once edited, the items the editor cannot show would be lost: refused.
  project.configuration_edited = 1;
  const std::string refused = failure(run({project, dir / "Edited.xml", 0, codec, 1}));
  EXPECT_TRUE(refused.starts_with("Save failed: This configuration has 1 item(s) the editor cannot show")) << refused;
  EXPECT_FALSE(fs::exists(dir / "Edited.xml"));
}

TEST(SaveJob, ArchiveReopensAsSaved) {
  testkit::TempDir dir;
  const fs::path target = dir / "Truck.zpf";
  dir.write("Truck.zpf", "an older archive");
  const ino_t before = inode(target);

  // Without the codec an archive that holds its configuration saves it as
  // it is.
  hp::Project project = truck();
  // The entries go in with third values 3 and 1 and are expected back in the other order, numbered
  // from 0 without gaps. Other members follow them, hence the check for at least five.
  project.entries.push_back({"Truck.xml", bytes(kConfig), 3, 0, 0, 0});
  project.entries.push_back({"Screen/notes.txt", bytes("notes"), 1, 0, 0, 0});
  const JobMessage sent = run({project, target, 0, nullptr, 0});
  const job_result::Saved* result = saved(sent);
  ASSERT_NE(result, nullptr) << failure(sent);
  EXPECT_NE(inode(target), before);
  const auto& entries = result->project.entries;
  ASSERT_GE(entries.size(), 5u);  // the two, and the three reference members
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].archive_index, i) << entries[i].name;
  EXPECT_EQ(entries[0].name, "Screen/notes.txt");
  EXPECT_EQ(entries[1].name, "Truck.xml");
  EXPECT_EQ(entries[1].content, bytes(kConfig));

  auto reopened = hp::open_file(target, {});
  ASSERT_TRUE(reopened) << reopened.error().text();
  // This one stops the test on a mismatch, because the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(reopened->entries.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(reopened->entries[i].name, entries[i].name);
    EXPECT_EQ(reopened->entries[i].content, entries[i].content) << entries[i].name;
    EXPECT_EQ(reopened->entries[i].archive_index, i);
  }
}

// Through the job list: the App's project stays as it was until the result
// is applied, and a failure reaches the status line.
TEST_F(ProjectFixture, SaveJobLeavesTheWindowsProjectAlone) {
  testkit::TempDir dir;
  const fs::path blocker = dir.write("Old.zpf", "a file, not a folder");
  app.project_window.project = truck();
  app.project_window.project.entries.push_back({"Truck.xml", bytes(kConfig), 0, 0, 0, 0});
  const hp::Project before = app.project_window.project;
  // With this seam empty, the failure text has to reach the status line without the code that
  // applies results.
  app.project_window.seams.apply_job_result = nullptr;
  start("Saving", haldora::project::jobs::save_project_job({before, blocker / "Van.zpf", 0, nullptr, 0}), true);
  // join comes before poll so that the body has ended and its message is waiting. Polling first
  // could find nothing yet.
  join();
  jobs::poll(app);
  ASSERT_TRUE(app.project_window.project_status.has_value());
  EXPECT_TRUE(app.project_window.project_status->english().starts_with("Save failed: I/O error: ")) << status();
  EXPECT_TRUE(app.project_window.project_status_is_error);
  EXPECT_EQ(app.project_window.project.name, "Truck");
  EXPECT_EQ(app.project_window.project.uuid, before.uuid);
  EXPECT_EQ(testkit::TempDir::read(blocker), "a file, not a folder");
}

}  // namespace project_save_test
