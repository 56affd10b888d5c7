// The X server every scene draws under, started once before the first test.

#include "screens_fixture.hpp"

#include "../local_tiles.hpp"
#include "testkit/gui/headless.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace testkit::gui;
using screens::AllowRow;

// One X server for the whole program, started before the first test. It
// stays until the process ends, and ends with it: a browser engine a scene
// started keeps its own connection to the display to the last, and a display
// gone from under it ends the process with a failure.
class XServer : public ::testing::Environment {
 public:
  void SetUp() override {
    auto started = XvfbServer::start(1600, 1000);
    ASSERT_TRUE(started) << started.error();
    server_.emplace(std::move(*started));
    server_->keep_until_exit();
    haldora_tests::use_local_tiles();
  }
  void TearDown() override {
    screens::write_rows_used(screens::screens_dir());
    server_.reset();
  }

 private:
  std::optional<XvfbServer> server_;
};
[[maybe_unused]] const ::testing::Environment* const kXServer = ::testing::AddGlobalTestEnvironment(new XServer);

// After every shard has run (its own test of the run, which names the shard
// count): each row of the allow table let some drawn text through. A row
// whose pictures no scene kept in this run (a scene skipped here, as the
// browser's under the address sanitizer) is not judged.
TEST(AllowedEnglish, EveryRowLetsADrawnTextThrough) {
  const char* shards = std::getenv("HALDORA_SCREENS_SHARDS_DONE");
  if (shards == nullptr) GTEST_SKIP() << "run after the scenes, with the count of their shards";
  std::set<std::string> used;
  std::vector<std::string> pictures;
  for (int shard = 0; shard < std::atoi(shards); ++shard) {
    std::ifstream in(screens::rows_used_file(screens::screens_dir(), shard));
    ASSERT_TRUE(in) << "shard " << shard << " left no record of the rows it used";
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(screens::kPictureLine)) {
        pictures.push_back(line.substr(screens::kPictureLine.size()));
      } else {
        used.insert(line);
      }
    }
  }
  ASSERT_FALSE(pictures.empty()) << "no shard kept a picture";
  for (const AllowRow& row : screens::allowed_english_rows()) {
    const bool drawn = std::ranges::any_of(
        pictures, [&](const std::string& picture) { return testkit::gui::row_names_picture(row.scene, picture); });
    if (!drawn) continue;
    EXPECT_TRUE(used.contains(screens::row_key(row)))
        << "no scene draws \"" << row.text << "\" (scene \"" << row.scene << "\", " << row.reason
        << "): the row is not needed";
  }
}

// Each row names the pictures that need it: the same text drawn in a
// picture that no row names is English the Chinese program brought along,
// and fails that picture.
TEST(AllowedEnglish, ATextPlantedInAPictureNoRowNamesFails) {
  const auto& english = screens::english_of_the_program();
  int planted = 0;
  for (const AllowRow& row : screens::allowed_english_rows()) {
    EXPECT_FALSE(row.scene.empty()) << "\"" << row.text << "\" (" << row.reason << ") names no picture";
    // The names drawn on nearly every screen are let through everywhere.
    if (row.scene == "*") continue;
    // Only a text of the program's English can be a finding; ASCII, which
    // the test context's font draws.
    const bool ascii = std::all_of(row.text.begin(), row.text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    std::vector<std::string> words = english_words(row.text, english);
    std::erase_if(words, [](const std::string& word) {
      const auto& rows = screens::allowed_english_rows();
      return std::any_of(rows.begin(), rows.end(), [&](const AllowRow& r) { return r.scene == "*" && r.text == word; });
    });
    if (!ascii || words.empty()) continue;
    const std::string text(row.text);
    HeadlessContext ui;
    const auto draw = [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({790, 590});
      ImGui::Begin("planted", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::TextUnformatted(text.c_str());
      ImGui::End();
    };
    ui.frame(draw);
    DrawnEnglish check(screens::allowed_english_rows(), english);
    check.collect(ui.frame(draw), *ImGui::GetIO().Fonts);
    EXPECT_FALSE(check.take_findings("planted_english_zh.png").empty())
        << "\"" << row.text << "\" drawn where no row names the picture was let through";
    ++planted;
  }
  EXPECT_GT(planted, 100) << "the table's texts of the program's English were planted";
}

}  // namespace
