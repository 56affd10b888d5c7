// Reading the drawn texts back from a frame's draw lists: whole lines with
// their spaces, the window that drew them, where each piece lies, and what
// a clip did to them.

#include "testkit/gui/drawn_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testkit/gui/headless.hpp"

namespace {

using testkit::gui::drawn_runs;
using testkit::gui::DrawnRun;
using testkit::gui::Glyphs;
using testkit::gui::HeadlessContext;

std::vector<DrawnRun> runs_of(HeadlessContext& ui, const std::function<void()>& draw, Glyphs glyphs = Glyphs::seen) {
  ui.frame(draw);  // a window is hidden in its first frame
  return drawn_runs(ui.frame(draw), glyphs);
}

std::vector<std::string> texts(const std::vector<DrawnRun>& runs) {
  std::vector<std::string> out;
  for (const DrawnRun& run : runs) out.push_back(run.text);
  return out;
}

const DrawnRun* run_with(const std::vector<DrawnRun>& runs, const std::string& text) {
  const auto it = std::find_if(runs.begin(), runs.end(), [&](const DrawnRun& r) { return r.text == text; });
  return it == runs.end() ? nullptr : &*it;
}

bool holds(const std::vector<std::string>& all, const std::string& text) {
  return std::find(all.begin(), all.end(), text) != all.end();
}

TEST(DrawnText, ReadsBackEveryLineWithItsSpacesAndFormattedParts) {
  HeadlessContext ui;
  const auto runs = runs_of(ui, [] {
    ImGui::SetNextWindowPos({10, 10});
    ImGui::SetNextWindowSize({400, 300});
    ImGui::Begin("Snapshots##panel");
    ImGui::TextUnformatted("Export data");
    ImGui::TextUnformatted("Rate must be > 0");
    ImGui::Text("%s", fmt::format("Saved {} file(s), skipped {}", 2, 1).c_str());
    ImGui::Text("%d frames, %s", 274, "Online");
    ImGui::TextUnformatted("CAN");
    ImGui::SameLine();
    ImGui::TextUnformatted("Speed");
    ImGui::Button("Start Logging");
    ImGui::GetWindowDrawList()->AddText({20, 250}, IM_COL32_WHITE, "drawn straight");
    ImGui::End();
  });
  const auto all = texts(runs);
  for (const char* wanted : {"Snapshots", "Export data", "Rate must be > 0", "Saved 2 file(s), skipped 1", "274 frames, Online",
                             "Start Logging", "drawn straight"})
    EXPECT_TRUE(holds(all, wanted)) << wanted << " in\n" << testkit::gui::describe(runs);
  // Two widgets on one line read as one line with a space between.
  EXPECT_TRUE(holds(all, "CAN Speed"));
  // Lines below each other stay apart.
  EXPECT_FALSE(holds(all, "Export dataSaved 2 file(s), skipped 1"));
  for (const DrawnRun& run : runs) {
    EXPECT_EQ(run.window, "Snapshots") << run.text;
    EXPECT_EQ(run.title, "Snapshots") << "the first text is the title bar's";
  }
}

TEST(DrawnText, EveryPieceMapsToWhereItWasDrawn) {
  HeadlessContext ui;
  ImVec2 at{};
  const auto runs = runs_of(ui, [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({400, 200});
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    at = ImGui::GetCursorScreenPos();
    ImGui::TextUnformatted("Open Save");
    ImGui::End();
  });
  const DrawnRun* run = run_with(runs, "Open Save");
  ASSERT_NE(run, nullptr) << testkit::gui::describe(runs);
  ASSERT_EQ(run->byte_min.size(), run->text.size());
  const float open_w = ImGui::CalcTextSize("Open ").x, save_w = ImGui::CalcTextSize("Save").x;
  const ImVec2 save = run->piece_centre(5, 4);
  EXPECT_NEAR(save.x, at.x + open_w + save_w / 2, 1.0f);
  EXPECT_NEAR(save.y, at.y + ImGui::GetFontSize() / 2, 1.0f);
  EXPECT_NEAR(run->min.x, at.x, 1.0f);
  EXPECT_NEAR(run->max.x, at.x + open_w + save_w, 1.0f);
}

// A text drawn into a clip rectangle that ends inside its glyph "a"
// (`visible` of the glyph's width left): the user reads it where its middle
// is left, the fit check sees every glyph drawn and the cut on its right.
TEST(DrawnText, AClipKeepsTheGlyphsTheUserSeesAndMeasuresTheCut) {
  struct Case {
    float visible;  // part of the glyph "a" inside the clip
    Glyphs glyphs;
    const char* text;
    bool cut;
  };
  const Case cases[] = {
      {0.8f, Glyphs::seen, "Arbitra", true},
      {0.2f, Glyphs::seen, "Arbitr", false},
      {0.2f, Glyphs::all, "Arbitra", true},
      {20.0f, Glyphs::seen, "Arbitration Phase", false},
  };
  for (const Case& c : cases) {
    HeadlessContext ui;
    const auto runs = runs_of(
        ui,
        [&] {
          ImGui::SetNextWindowPos({0, 0});
          ImGui::SetNextWindowSize({300, 200});
          ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          const ImFontGlyph* a = ImGui::GetFont()->FindGlyph('a');
          const float cut = ImGui::CalcTextSize("Arbitr").x + a->X0 + (a->X1 - a->X0) * c.visible;
          ImGui::GetWindowDrawList()->PushClipRect(at, {at.x + cut, at.y + 40.0f}, true);
          ImGui::GetWindowDrawList()->AddText(at, IM_COL32_WHITE, "Arbitration Phase");
          ImGui::GetWindowDrawList()->PopClipRect();
          ImGui::End();
        },
        c.glyphs);
    const DrawnRun* run = run_with(runs, c.text);
    ASSERT_NE(run, nullptr) << c.text << " in\n" << testkit::gui::describe(runs);
    if (c.cut) EXPECT_GT(run->cut_right, 0.5f) << c.text;
    else EXPECT_EQ(run->cut_right, 0.0f) << c.text;
    EXPECT_EQ(run->cut_left, 0.0f) << c.text;
  }
}

TEST(DrawnText, AButtonCutOnTheCpuIsReadWithItsCut) {
  HeadlessContext ui;
  const auto runs = runs_of(
      ui,
      [] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 200});
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Button("CAN Standard", {37, 0});
        ImGui::End();
      },
      Glyphs::all);
  ASSERT_FALSE(runs.empty());
  const auto found = std::find_if(runs.begin(), runs.end(), [](const DrawnRun& r) { return r.text.starts_with("CAN"); });
  ASSERT_NE(found, runs.end()) << testkit::gui::describe(runs);
  EXPECT_LT(found->text.size(), std::string("CAN Standard").size());
  EXPECT_GT(found->cut_right, 0.5f) << "the last glyph's quad was cut short";
}

}  // namespace
