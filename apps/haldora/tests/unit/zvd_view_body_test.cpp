// A log's body and chrome drawn headless: the filter box and its matching
// against Python's lower-cased substring rule, the status block's start
// time, the view selector with its decoding rule, the document tabs, the
// trace grid's selection, the Map view's messages and the decoding that a
// failure keeps from restarting.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "live/log_tab_job.hpp"
#include "live/texts.hpp"
#include "scope/series.hpp"
#include "scope/workspace.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"
#include "zvd_view/filter.hpp"
#include "zvd_view/log_tab.hpp"
#include "zvd_view/selector.hpp"
#include "zvd_view/status.hpp"

namespace haldora::zvd_view {
namespace zvd_view_body_test {

namespace zt = zvd::trace;

zt::TraceRow at(double time, decltype(zt::TraceRow::row) row) {
  zt::TraceRow r;
  r.time = time;
  r.row = std::move(row);
  return r;
}

// CAN, CAN FD, extended, LIN with errors, CAN errors and an event.
Trace fixture_trace() {
  Trace trace;
  trace.push(at(0.001, zt::CanFrameRow{{0xDE, 0xAD}, 0x007, 2, false, false, false, false, false, 0}));
  trace.push(at(0.002, zt::CanFrameRow{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0x1ABCDEF, 12, true, false, true,
                                       true, true, 1}));
  trace.push(at(0.003, zt::CanErrorRow{0, false, 0, 9, 3}));
  trace.push(at(0.004, zt::CanErrorRow{1, true, 2, 4, 17}));
  trace.push(at(0.005, zt::LinFrameRow{{0xAB}, false, true, false, false, 0, 0x21, 1}));
  trace.push(at(0.006, zt::LinFrameRow{{0x10, 0x20}, true, false, true, true, 1, 0x3C, 2}));
  trace.push(at(0.007, zt::TriggerEventRow{"Door Open", 1}));
  trace.push(at(12.5, zt::CanFrameRow{{}, 0x7FF, 0, false, true, false, false, false, 3}));
  return trace;
}

std::vector<std::uint32_t> filtered(ZvdLogTab& tab, const std::string& text) {
  tab.filter.text = text;
  live::set_trace_filter(tab);
  while (filter_trace_rows_step(tab)) {
  }
  return tab.filter.matches.value_or(std::vector<std::uint32_t>{});
}

TEST(ZvdViewBody, FilterAgreesWithPythonLowerCaseSubstrings) {
  ZvdLogTab tab;
  tab.trace = fixture_trace();
  const std::vector<std::string> patterns = {"can", "CAN 1", "lin", "0x007", "0X1abcdef", "fd", "rx", "tx", "code: 9",
                                             "count: 17", "door open", "de ad", "0c", "12", "0.001", "x"};
  const auto dir = std::filesystem::temp_directory_path() / ("zvd_body_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream cells(dir / "cells.txt");
    for (std::size_t i = 0; i < tab.trace.size(); ++i) {
      const live::TraceCells c = live::format_trace_row(tab.trace, i);
      cells << c.bus << '\t' << c.ident << '\t' << c.flags << '\t' << c.dlc << '\t' << c.data << '\n';
    }
    std::ofstream list(dir / "patterns.txt");
    for (const auto& p : patterns) list << p << '\n';
  }
  const std::string script =
      "import sys\n"
      "rows=[l.rstrip('\\n').split('\\t') for l in open(sys.argv[1],encoding='utf-8')]\n"
      "for p in open(sys.argv[2],encoding='utf-8').read().split('\\n')[:-1]:\n"
      "  q=p.strip().lower()\n"
      "  print(' '.join(str(i) for i,r in enumerate(rows) if any(q in c.lower() for c in r)))\n";
  {
    std::ofstream(dir / "match.py") << script;
  }
  const std::string command =
      "/usr/bin/python3 " + (dir / "match.py").string() + " " + (dir / "cells.txt").string() + " " +
      (dir / "patterns.txt").string() + " > " + (dir / "out.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream out(dir / "out.txt");
  for (const std::string& pattern : patterns) {
    std::string line;
    ASSERT_TRUE(std::getline(out, line)) << pattern;
    std::string ours;
    for (std::uint32_t i : filtered(tab, pattern)) ours += (ours.empty() ? "" : " ") + std::to_string(i);
    EXPECT_EQ(ours, line) << pattern;
  }
  std::filesystem::remove_all(dir);
}

// The filter writes frames straight from the compact entries; what it
// searches must be the grid's cells, lower-cased, for every kind of row.
TEST(ZvdViewBody, SearchedTextIsTheLowerCasedCellsOfEveryRow) {
  Trace trace = fixture_trace();
  const std::vector<std::uint8_t> fd_data(64, 0xA5);
  for (const std::uint32_t id : {0x0u, 0x7u, 0x7FFu, 0x1ABCDEFu, 0x1FFFFFFFu}) {
    for (unsigned flags = 0; flags < 32; ++flags) {
      const bool fd = (flags & 4) != 0;
      trace.push(at(1.0, zt::CanFrameRow{fd ? fd_data : std::vector<std::uint8_t>{0x0F, 0xF0}, id,
                                         static_cast<std::uint8_t>(fd ? 64 : 2), (flags & 1) != 0, (flags & 2) != 0,
                                         fd, (flags & 8) != 0, (flags & 16) != 0,
                                         static_cast<std::uint8_t>(id % 256)}));
    }
    trace.push(at(2.0, zt::LinFrameRow{{0xC3}, (id & 1) != 0, false, false, false, static_cast<std::uint8_t>(id % 17),
                                       static_cast<std::uint8_t>(id & 0x3F), 1}));
  }
  trace.push(at(3.0, zt::TriggerEventRow{"ÄUSSERE Tür", 2}));
  SearchScratch scratch;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const live::TraceCells c = live::format_trace_row(trace, i);
    std::string expected;
    for (const std::string* cell : {&c.bus, &c.ident, &c.flags, &c.dlc, &c.data}) {
      expected += fenwyr_core::unicode::to_lower(*cell);
      expected += '\0';
    }
    EXPECT_EQ(searchable_text(trace, i, scratch), expected) << i << ": " << c.bus << " " << c.ident << " " << c.flags;
  }
}

TEST(ZvdViewBody, CountAndTruncationTextsByLanguage) {
  EXPECT_EQ(filter_count_text(3, 450000), "3 of 450000 rows");
  EXPECT_EQ(truncation_note(), "Trace truncated to the first 5000000 rows; exports include everything.");
  const i18n::LanguageGuard zh(i18n::UiLanguage::Chinese);
  EXPECT_EQ(filter_count_text(3, 450000), "显示 3 / 450000 行");
  EXPECT_EQ(truncation_note(), "报文视图仅显示前 5000000 行；导出包含全部数据。");
}

TEST(ZvdViewBody, ComposedChineseTextsHaveGlyphs) {
  const i18n::LanguageGuard zh(i18n::UiLanguage::Chinese);
  const unsigned short* ranges = gui::program_glyph_ranges();
  for (const std::string& text : {filter_count_text(1, 2), truncation_note()}) {
    const char* p = text.c_str();
    while (*p != 0) {
      unsigned int c = 0;
      p += ImTextCharFromUtf8(&c, p, nullptr);
      bool held = false;
      for (const unsigned short* r = ranges; r[0] != 0; r += 2) held |= c >= r[0] && c <= r[1];
      EXPECT_TRUE(held) << std::hex << c;
    }
  }
}

TEST(ZvdViewBody, StartTimeTextAppliesOnlyWhenWhole) {
  ZvdLogTab tab;
  tab.summary.emplace();
  tab.start_time_field = {"2024-03-01 12:00:00", true};
  apply_start_time_text(tab);
  using namespace std::chrono;
  const zvd::reader::LocalDateTime noon{duration_cast<nanoseconds>(
      (local_days{year{2024} / 3 / 1} + hours{12}).time_since_epoch())};
  EXPECT_EQ(tab.scope.log_start, noon);
  EXPECT_EQ(tab.summary->start, noon);
  for (const char* text : {"2024-03-01 12:00", "2023-02-29 10:00:00", "", "x"}) {
    tab.start_time_field.text = text;
    apply_start_time_text(tab);
    EXPECT_EQ(tab.scope.log_start, noon) << text;
  }
  tab.start_time_field.text = "  2024-03-01 13:00:00 ";
  apply_start_time_text(tab);
  EXPECT_EQ(tab.scope.log_start, noon + hours{1});
  // A start time from the file name is never parsed again.
  tab.start_time_field = {"2025-01-01 00:00:00", false};
  apply_start_time_text(tab);
  EXPECT_EQ(tab.scope.log_start, noon + hours{1});
}

TEST(ZvdViewBody, DetailsLine) {
  ZvdLogTab tab;
  tab.path = "/logs/run.zvd";
  EXPECT_EQ(details_text(tab), "/logs/run.zvd");
  tab.summary = LogSummary{"1234567", {}, {}, 4096, 3, {}};
  tab.summary->start = zvd::reader::LocalDateTime{std::chrono::duration_cast<std::chrono::nanoseconds>(
      (std::chrono::local_days{std::chrono::year{2024} / 3 / 5} + std::chrono::seconds{36930} +
       std::chrono::milliseconds{400})
          .time_since_epoch())};
  EXPECT_EQ(details_text(tab),
            "/logs/run.zvd   ·   4096 bytes   ·   3 configuration blocks   ·   serial 1234567   ·   start "
            "2024-03-05 10:15:30");
}

TEST(ZvdViewBody, DocumentTabTitles) {
  EXPECT_EQ(doc_tab_title("/logs/run.2024.zvd"), "run.2024");
  EXPECT_EQ(doc_tab_title("/logs/.hidden"), ".hidden");
  EXPECT_EQ(doc_tab_title("/logs/plain"), "plain");
  EXPECT_EQ(doc_tab_title("/logs/.."), "..");
  EXPECT_EQ(doc_tab_title("/logs/"), "/logs/");
  EXPECT_EQ(doc_tab_title("/"), "/");
}

TEST(ZvdViewBody, TraceIndexThroughTheMatches) {
  const std::optional<std::vector<std::uint32_t>> matches = std::vector<std::uint32_t>{10, 25, 40};
  EXPECT_EQ(trace::trace_index(matches, 2), 40u);
  EXPECT_EQ(trace::trace_index(std::nullopt, 2), 2u);
}

// --- drawn headless -------------------------------------------------------------------

struct Drawn : ::testing::Test {
  testkit::gui::HeadlessContext headless{{900.0f, 500.0f}};
  gui::GuiContextHandle context =
      std::make_shared<gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::vector<library::LibraryEntry> library;

  Drawn() {
    gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    icons::register_icon_loader(*context);
  }

  template <typename Draw>
  ImDrawData& frame(Draw&& draw) {
    return headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({900, 500});
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
      ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::PopStyleVar();
      auto area = gui::DrawArea::current(*context);
      area.set_cursor(area.rect().Min);
      draw(area);
      ImGui::End();
    });
  }
  template <typename Draw>
  void click(ImVec2 where, Draw&& draw) {
    headless.move_mouse(where);
    frame(draw);
    headless.press_mouse();
    frame(draw);
    headless.release_mouse();
    frame(draw);
  }
};

Trace rows_of(std::size_t n) {
  Trace trace;
  trace.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    trace.push(at(0.0, zt::CanFrameRow{{}, static_cast<std::uint32_t>(i % 2 ? 0x100 : 0x200), 0, false, false,
                                       false, false, false, 0}));
  return trace;
}

TEST_F(Drawn, FilterFollowsTypingOnlyBelowTheStepSize) {
  struct Case {
    std::size_t rows;
    bool live;
  };
  for (const Case c : {Case{199'999, true}, Case{200'000, false}}) {
    ZvdLogTab tab;
    tab.trace = rows_of(c.rows);
    const auto draw = [&](gui::DrawArea& area) { show_filter_box(area, tab); };
    // The box lies under 4 px, the label and 4 px more.
    click({60.0f, 30.0f}, draw);
    headless.type("0x1");
    frame(draw);
    frame(draw);
    EXPECT_EQ(tab.filter.text, "0x1") << c.rows;
    EXPECT_EQ(tab.filter.matches.has_value(), c.live) << c.rows;
    headless.press_key(ImGuiKey_Enter);
    frame(draw);
    headless.release_key(ImGuiKey_Enter);
    frame(draw);
    ASSERT_TRUE(tab.filter.matches) << c.rows;
    while (filter_trace_rows_step(tab)) {
    }
    EXPECT_EQ(tab.filter.matches->size(), c.rows / 2) << c.rows;
  }
}

TEST_F(Drawn, ViewSelectorGeometryAndClick) {
  LogView view = LogView::Trace;
  const std::vector<ViewEntry> entries = view_entries();
  ViewSelectorLayout layout;
  const auto draw = [&](gui::DrawArea& area) {
    layout = show_view_selector(area, entries, view_position(view), view);
  };
  frame(draw);
  ASSERT_EQ(layout.entries.size(), 4u);
  EXPECT_FLOAT_EQ(layout.entries[0].Min.y, 4.0f);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(layout.entries[i].GetWidth(), 20.0f);
    EXPECT_GT(layout.entries[i].GetHeight(), 32.0f);
    if (i > 0) {
      EXPECT_FLOAT_EQ(layout.entries[i].Min.y, layout.entries[i - 1].Max.y + 2.0f);
    }
  }
  click(layout.entries[2].GetCenter(), draw);
  EXPECT_EQ(view, LogView::Chart);
  click(layout.entries[0].GetCenter(), draw);
  EXPECT_EQ(view, LogView::Config);
}

TEST_F(Drawn, DocumentTabsWidthAndCloseOnly) {
  const std::vector<DocTab> tabs = {{"alpha", kDocTabIcon, true}, {"beta", kDocTabIcon, true}};
  DocTabClicks clicks;
  std::vector<DocTabClicks> reports;
  const auto draw = [&](gui::DrawArea& area) {
    clicks = show_document_tabs(area, tabs, 0);
    reports.push_back(clicks);
  };
  frame(draw);
  ASSERT_EQ(clicks.tabs.size(), 2u);
  EXPECT_FLOAT_EQ(clicks.tabs[0].Min.x, 2.0f);
  EXPECT_FLOAT_EQ(clicks.tabs[1].Min.x, clicks.tabs[0].Max.x + 1.0f);
  EXPECT_FLOAT_EQ(clicks.tabs[0].Min.y, 2.0f);
  EXPECT_FLOAT_EQ(clicks.tabs[0].GetHeight(), 22.0f);
  const ImRect second = clicks.tabs[1];
  reports.clear();
  click({second.Max.x - 9.0f, second.GetCenter().y}, draw);
  bool closed = false;
  for (const auto& r : reports) {
    EXPECT_FALSE(r.clicked);
    closed |= r.closed == std::optional<std::size_t>{1};
  }
  EXPECT_TRUE(closed);
  reports.clear();
  click({second.Min.x + 8.0f, second.GetCenter().y}, draw);
  bool selected = false;
  for (const auto& r : reports) {
    EXPECT_FALSE(r.closed);
    selected |= r.clicked == std::optional<std::size_t>{1};
  }
  EXPECT_TRUE(selected);
}

TEST_F(Drawn, DocumentTabIsTitlePlus46Wide) {
  const std::vector<DocTab> tabs = {{"run.2024", kDocTabIcon, true}};
  DocTabClicks clicks;
  float title = 0.0f;
  frame([&](gui::DrawArea& area) {
    clicks = show_document_tabs(area, tabs, 0);
    const auto font = editors::winforms::resolve_font(
        area.context(), editors::winforms::form_font(area.context(), editors::winforms::FormFontFamily::SegoeUi, 9.75f));
    if (font.font) title = font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, "run.2024").x;
  });
  ASSERT_EQ(clicks.tabs.size(), 1u);
  EXPECT_GT(title, 0.0f);
  EXPECT_FLOAT_EQ(clicks.tabs[0].GetWidth(), title + 46.0f);
}

TEST_F(Drawn, ClickOnAFilteredRowSelectsItsTraceIndex) {
  ZvdLogTab tab;
  tab.path = "/logs/a.zvd";
  tab.trace = rows_of(50);
  tab.filter.matches = std::vector<std::uint32_t>{10, 25, 40};
  const auto draw = [&](gui::DrawArea& area) { trace::show_trace(tab, area); };
  frame(draw);
  // Header 22, rows 22: the third row's middle.
  click({300.0f, 22.0f + 22.0f * 2 + 11.0f}, draw);
  EXPECT_EQ(tab.selected_row, std::optional<std::size_t>{40});
  // A click under the last row selects nothing new.
  click({300.0f, 22.0f + 22.0f * 5 + 11.0f}, draw);
  EXPECT_EQ(tab.selected_row, std::optional<std::size_t>{40});
}

// Waits for the tab's job and applies its message.
void finish_job(ZvdLogTab& tab) {
  for (int i = 0; i < 2000 && tab.job; ++i) {
    live::poll_log_tab_job(tab);
    if (tab.job) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(tab.job);
}

TEST_F(Drawn, ChartAndMapDecodeOnceAndNotAgainAfterAFailure) {
  for (const LogView view : {LogView::Chart, LogView::Map}) {
    ZvdLogTab tab;
    tab.view = view;
    const auto draw = [&](gui::DrawArea& area) { show_log_tab(tab, area, tab.job.has_value(), library, {}); };
    // Still loading: no log, no decoding.
    frame(draw);
    EXPECT_FALSE(tab.job);
    // An empty log cannot decode: the first frame starts one job, no
    // second while it runs, and none after it failed.
    tab.log = std::make_shared<zvd::reader::ZvdReader>();
    frame(draw);
    ASSERT_TRUE(tab.job);
    EXPECT_EQ(tab.job->kind, TabJobKind::Decoding);
    finish_job(tab);
    EXPECT_TRUE(tab.decoding_failed);
    EXPECT_FALSE(tab.decoding_set);
    frame(draw);
    frame(draw);
    EXPECT_FALSE(tab.job) << static_cast<int>(view);
    // A switch in the selector tries again.
    const LogView before = LogView::Trace;
    EXPECT_TRUE(decode_after_view_switch(tab, before, false, library));
    EXPECT_FALSE(tab.decoding_failed);
    finish_job(tab);
  }
}

// Sweeps the pointer down the open pop-up and leaves it on its `n`-th
// item (from 1) that takes the pointer; false when there are fewer.
bool point_at_popup_item(Drawn& drawn, int n, const std::function<void(gui::DrawArea&)>& draw) {
  // A pop-up takes its size from the frame after it opened.
  drawn.frame(draw);
  drawn.frame(draw);
  if (GImGui->OpenPopupStack.empty() || GImGui->OpenPopupStack.back().Window == nullptr) return false;
  const ImRect box = GImGui->OpenPopupStack.back().Window->Rect();
  ImGuiID last = 0;
  int seen = 0;
  for (float y = box.Min.y + 1.0f; y < box.Max.y; y += 2.0f) {
    drawn.headless.move_mouse({box.Min.x + 20.0f, y});
    drawn.frame(draw);
    const ImGuiID hovered = GImGui->HoveredId;
    if (hovered == 0 || hovered == last) continue;
    last = hovered;
    if (++seen == n) return true;
  }
  return false;
}

std::shared_ptr<const scope::ChannelSeries> ramp(std::string name) {
  auto s = std::make_shared<scope::ChannelSeries>();
  s->name = std::move(name);
  std::vector<double> t(50), v(50);
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = 0.1 * static_cast<double>(i);
    v[i] = static_cast<double>(i);
  }
  s->times = scope::SeriesColumn<double>(std::move(t));
  s->values = scope::SeriesColumn<double>(std::move(v));
  scope::build_summary_levels(*s);
  return s;
}

TEST_F(Drawn, ChartViewSavesALayoutThroughTheProgramsContext) {
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  file_picker::set_dialog_backend(dialogs);
  const auto dir = std::filesystem::temp_directory_path() / ("zvd_layout_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  ZvdLogTab tab;
  tab.view = LogView::Chart;
  tab.decoding_set.emplace();  // decoded: the view starts no decoding
  tab.scope.scope_id = 7;
  tab.scope.channels = {{std::nullopt, ramp("Speed"), {0x87, 0xCE, 0xEB, 255}, true}};
  tab.scope.data_time_range = std::pair{0.0, 4.9};
  tab.scope.view = {0.0, 4.9};
  const std::function<void(gui::DrawArea&)> draw = [&](gui::DrawArea& area) {
    show_log_tab(tab, area, false, library, context);
  };
  frame(draw);
  frame(draw);
  // The time-axis button of the workspace under the 23-point header.
  const ImRect workspace({0.0f, 23.0f}, {900.0f, 500.0f});
  const ImVec2 axis = editors::designer::control_rect(scope::scope_form(workspace), "btnTimeAxis").GetCenter();
  const auto choose = [&](int entry) -> ::testing::AssertionResult {
    headless.move_mouse(axis);
    frame(draw);
    headless.press_mouse(1);
    frame(draw);
    headless.release_mouse(1);
    frame(draw);
    if (GImGui->OpenPopupStack.size() != 1) return ::testing::AssertionFailure() << "the layout menu did not open";
    if (!point_at_popup_item(*this, entry, draw)) return ::testing::AssertionFailure() << "no entry " << entry;
    headless.press_mouse();
    frame(draw);
    headless.release_mouse();
    frame(draw);
    frame(draw);
    // A chosen entry closes the menu.
    if (!GImGui->OpenPopupStack.empty()) return ::testing::AssertionFailure() << "the menu stayed open after " << entry;
    return ::testing::AssertionSuccess();
  };
  // Each entry closes the menu: Later, the first one, Clear cursors, then
  // Save layout… (the menu's entries 2, 1, 3, 4).
  tab.scope.cursors.a = 1.0;
  tab.scope.view = {1.0, 3.0};
  const auto view = tab.scope.view;
  ASSERT_TRUE(choose(2));
  EXPECT_DOUBLE_EQ(tab.scope.view.first, view.first + 0.5);
  ASSERT_TRUE(choose(1));
  EXPECT_DOUBLE_EQ(tab.scope.view.first, view.first) << "Earlier moves the window back as far";
  EXPECT_DOUBLE_EQ(tab.scope.view.second, view.second);
  ASSERT_TRUE(choose(3));
  EXPECT_FALSE(tab.scope.cursors.a);
  ASSERT_TRUE(choose(4));

  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown().front().op, testkit::gui::FakeDialogs::Op::SaveFile);
  EXPECT_EQ(dialogs->shown().front().dialog.file_name, std::optional<std::string>("scope.zsl"));
  dialogs->answer(std::vector{dir / "run.zsl"});
  for (int i = 0; i < 500 && !tab.scope.layout_job.empty(); ++i) {
    frame(draw);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(tab.scope.layout_job.empty());
  EXPECT_FALSE(tab.scope.message) << *tab.scope.message;
  std::ifstream saved(dir / "run.zsl");
  std::string header;
  std::getline(saved, header);
  EXPECT_EQ(header, "Haldora scope layout 1");
  std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("channel=1;#87CEEB;Speed"), std::string::npos) << text;
  file_picker::set_dialog_backend(nullptr);
  std::filesystem::remove_all(dir);
}

TEST(ZvdViewBody, MapMessages) {
  ZvdLogTab tab;
  EXPECT_EQ(map_message(tab, false, {}), kDecodingTheLog);
  EXPECT_FALSE(tab.job);
  tab.decoding_set.emplace();
  EXPECT_EQ(map_message(tab, false, {}), kNoGpsData);
  const i18n::LanguageGuard zh(i18n::UiLanguage::Chinese);
  EXPECT_NE(std::string_view(i18n::tr(kNoGpsData)), kNoGpsData);
  EXPECT_NE(std::string_view(i18n::tr(kDecodingTheLog)), kDecodingTheLog);
  EXPECT_NE(std::string_view(i18n::tr("Trace")), "Trace");
  EXPECT_NE(std::string_view(i18n::tr("Map")), "Map");
}

TEST(ZvdViewBody, DecodingRuleOfTheSelector) {
  struct Case {
    LogView before, after;
    bool running, stale, decoded, log;
    bool decodes;
  };
  const Case cases[] = {
      {LogView::Trace, LogView::Chart, false, false, false, true, true},
      {LogView::Trace, LogView::Chart, true, false, false, true, false},
      {LogView::Trace, LogView::Map, false, true, true, true, true},
      {LogView::Trace, LogView::Chart, false, false, true, true, false},
      {LogView::Config, LogView::Trace, false, true, false, true, false},
      {LogView::Trace, LogView::Config, false, true, false, true, false},
      {LogView::Chart, LogView::Chart, false, true, false, true, false},
      {LogView::Trace, LogView::Chart, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    ZvdLogTab tab;
    tab.view = c.after;
    tab.channels_stale = c.stale;
    if (c.decoded) tab.decoding_set.emplace();
    if (c.log) tab.log = std::make_shared<zvd::reader::ZvdReader>();
    EXPECT_EQ(decode_after_view_switch(tab, c.before, c.running, {}), c.decodes)
        << static_cast<int>(c.before) << "→" << static_cast<int>(c.after);
    EXPECT_EQ(tab.job.has_value(), c.decodes);
    if (tab.job) finish_job(tab);
  }
}

}  // namespace zvd_view_body_test
}  // namespace haldora::zvd_view
