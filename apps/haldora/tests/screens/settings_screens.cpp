// File › Settings… with its drop-down lists open: each form's longest list
// stands over every field of the window, at the window sizes users run and
// in both languages.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

// The middle of the first drawn run that is exactly `text`, in a window
// whose name holds `window` (any when empty).
std::optional<ImVec2> run_middle(std::string_view text, std::string_view window = {}) {
  for (const DrawnRun& run : drawn_runs(*ImGui::GetDrawData()))
    if (run.text == text && (window.empty() || run.window.find(window) != std::string::npos))
      return ImVec2{(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f};
  return std::nullopt;
}

// The place of a window's draw list among the lists drawn in the last
// frame, back to front; -1 when it drew nothing.
int draw_order(const ImGuiWindow* window) {
  const ImDrawData& data = *ImGui::GetDrawData();
  for (int i = 0; i < data.CmdListsCount; ++i)
    if (data.CmdLists[i] == window->DrawList) return i;
  return -1;
}

// What an open list must be: the list the toolkit has open, drawn after
// every other window that overlaps it (so in front of every field under
// it), each of its rows drawn whole in its own window, and no text of
// another window drawn across its rows.
void expect_list_in_front(const std::string& scene, const std::vector<std::string>& rows) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty()) << scene << ": no list open";
  const ImGuiWindow* list = g.OpenPopupStack.back().Window;
  ASSERT_NE(list, nullptr) << scene;
  const ImRect area(list->Pos, {list->Pos.x + list->Size.x, list->Pos.y + list->Size.y});
  const int order = draw_order(list);
  ASSERT_GE(order, 0) << scene << ": the list drew nothing";
  for (const ImGuiWindow* other : g.Windows) {
    if (other == list || other->RootWindow == list || !other->WasActive || other->Hidden || (other->Flags & ImGuiWindowFlags_Tooltip) != 0) continue;
    const ImRect rect(other->Pos, {other->Pos.x + other->Size.x, other->Pos.y + other->Size.y});
    if (!rect.Overlaps(area)) continue;
    const int drawn = draw_order(other);
    EXPECT_LT(drawn, order) << scene << ": " << other->Name << " is drawn over the open list";
  }
  const std::vector<DrawnRun> runs = drawn_runs(*ImGui::GetDrawData());
  for (const std::string& row : rows) {
    const auto found = std::find_if(runs.begin(), runs.end(), [&](const DrawnRun& run) {
      return run.text == row && run.window == std::string(list->Name);
    });
    ASSERT_NE(found, runs.end()) << scene << ": \"" << row << "\" is not a row of the list\n" << describe(runs);
    EXPECT_TRUE(area.Contains(ImRect(found->min, found->max))) << scene << ": \"" << row << "\" is cut by the list's edge";
    // The list's own frame starts below the box it drops from.
    for (auto later = found + 1; later != runs.end(); ++later) {
      if (later->window == found->window) continue;
      const ImRect over(later->min, later->max);
      EXPECT_FALSE(over.Overlaps(ImRect(found->min, found->max)))
          << scene << ": \"" << later->text << "\" of " << later->window << " is drawn over \"" << row << "\"";
    }
  }
}

// The pixel rows across the open list's inside that are mostly dark: a
// frame edge of a box under the list showing through it. Its rows' text
// never fills a row so.
std::vector<int> lines_across(const Image& shot, const ImGuiWindow& list) {
  std::vector<int> lines;
  for (int y = static_cast<int>(list.Pos.y) + 2; y < static_cast<int>(list.Pos.y + list.Size.y) - 2; ++y) {
    const Rect row{static_cast<int>(list.Pos.x) + 3, y, static_cast<int>(list.Size.x) - 6, 1};
    if (share_dark(shot, row) > 0.5) lines.push_back(y);
  }
  return lines;
}

// The General section's Map service list, open over the Service key, Tile
// address and Attribution boxes it drops across.
TEST_F(Screens, SettingsMapServiceListStandsOverTheFields) {
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1600, 1000}}) {
    for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                           std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
      reopen_program(width, height);
      testkit::TempDir data;
      haldora::map::use_map_settings_folder(data.path());
      app_->settings.language = language;
      const std::string scene = fmt::format("{}x{}{}", width, height, suffix);
      const haldora::i18n::LanguageGuard shown(language);
      app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::Settings));
      const std::string caption(haldora::i18n::tr("Map service"));
      frames_until([&] { return run_middle(caption).has_value(); });
      ASSERT_TRUE(app_->settings_window) << scene;
      const auto label = run_middle(caption);
      ASSERT_TRUE(label) << scene;
      // The box right of its caption (its left edge 126 points right of
      // the caption's start).
      const ImVec2 box{app_->settings_window->position.x + 1.0f + 150.0f + 40.0f, label->y};
      click(box);
      Image shot = settle(3);
      keep(shot, "41_settings_map_service_list_" + scene + ".png");
      const std::vector<std::string> rows = {"OpenStreetMap", "OpenFreeMap", std::string(haldora::i18n::tr("Tianditu")),
                                             std::string(haldora::i18n::tr("Custom address"))};
      expect_list_in_front(scene, rows);
      const ImGuiWindow* list = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(lines_across(shot, *list), std::vector<int>{}) << scene << ": the boxes under the list show through it";
      // The first row stands clear of the list's top edge, which lies on the
      // box the list drops from.
      const std::vector<DrawnRun> runs = drawn_runs(*ImGui::GetDrawData());
      const auto first = std::find_if(runs.begin(), runs.end(), [&](const DrawnRun& run) {
        return run.text == "OpenStreetMap" && run.window == std::string(list->Name);
      });
      ASSERT_NE(first, runs.end()) << scene;
      EXPECT_GE(first->ink_min.y, list->Pos.y + 2.0f) << scene << ": the first row is cut by the box's frame";
      frame({std::nullopt, {}, {ImGuiKey_Escape}});
      app_->settings_window.reset();
      settle();
      haldora::map::use_map_settings_folder(std::nullopt);
    }
  }
}

// The Cloud storage section's account form with its Storage list open
// over the form's boxes under it.
TEST_F(Screens, SettingsCloudStorageListStandsOverTheForm) {
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1600, 1000}}) {
    for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                           std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
      reopen_program(width, height);
      app_->settings.language = language;
      const std::string scene = fmt::format("{}x{}{}", width, height, suffix);
      const haldora::i18n::LanguageGuard shown(language);
      app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::Settings));
      const std::string section(haldora::i18n::tr("Cloud storage"));
      frames_until([&] { return run_middle(section).has_value(); });
      const auto button = run_middle(section);
      ASSERT_TRUE(button) << scene;
      click(*button);
      // New: the picture-only tool left of the list's others.
      const std::string import(haldora::i18n::tr("Import…"));
      frames_until([&] { return run_middle(import).has_value(); });
      const std::string storage(haldora::i18n::tr("Storage:"));
      for (int tool = 0; tool < 6 && !run_middle(storage); ++tool) {
        const auto at = run_middle(import);
        ASSERT_TRUE(at) << scene;
        click({at->x - 60.0f - 24.0f * static_cast<float>(tool), at->y});
        settle(2);
      }
      const auto caption = run_middle(storage);
      ASSERT_TRUE(caption) << scene << ": no account form opened\n" << describe(drawn_runs(*ImGui::GetDrawData()));
      click({caption->x + 130.0f, caption->y});
      Image shot = settle(3);
      keep(shot, "41_settings_cloud_storage_list_" + scene + ".png");
      expect_list_in_front(scene, {"AWS S3"});
      const ImGuiWindow* list = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(lines_across(shot, *list), std::vector<int>{}) << scene << ": the boxes under the list show through it";
      frame({std::nullopt, {}, {ImGuiKey_Escape}});
      app_->settings_window.reset();
      settle();
    }
  }
}

}  // namespace
