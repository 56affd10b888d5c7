// The message grids drawn alone in the program's window, with its fonts and
// pictures: the periodic grid with a forwarding row greyed, the periodic
// pane with its link panel open on that row, and the event form's three
// grids scrolled sideways together, in both languages.

#include <algorithm>
#include <functional>

#include "editors/messages/event_pane.hpp"
#include "editors/messages/look.hpp"
#include "editors/messages/periodic_pane.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "screens_fixture.hpp"
#include "testkit/gui/drawn_text.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace msg = haldora::editors::messages;
namespace ds = haldora::editors::designer;
namespace mp = haldora_model::project;
using haldora::gui::DrawArea;
using haldora::i18n::UiLanguage;

class MessageGridScreens : public Screens {
 protected:
  // One frame of `draw` over the whole window, with `input`.
  Image grid_frame(const ScriptedInput& input, const std::function<void(DrawArea&)>& draw) {
    return grid_frames(draw, 1, {input});
  }
  Image settle_grid(const std::function<void(DrawArea&)>& draw, int frames = 4) {
    return grid_frames(draw, frames, std::vector<ScriptedInput>(static_cast<std::size_t>(frames)));
  }
  Image grid_frames(const std::function<void(DrawArea&)>& draw, int frames, const std::vector<ScriptedInput>& inputs) {
    return own_frames(haldora::i18n::current_language(), [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
      ImGui::Begin("message-grids", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      DrawArea area = DrawArea::current(*app_->context);
      haldora::editors::winforms::apply_form_style(area);
      draw(area);
      ImGui::End();
      app_->context->take_discard_request();
    }, frames, inputs);
  }

  static ds::FormView stored(std::string_view name, float width) {
    const auto [w, h] = haldora::common::stored_form_size(name);
    return ds::form(name, {{20, 20}, {20 + width, 20 + h}}, {w, h});
  }
};

std::vector<msg::OutputMessage> some_messages(std::size_t n) {
  std::vector<msg::OutputMessage> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows[i].uid = static_cast<std::uint16_t>(i + 1);
    rows[i].can_id = static_cast<std::uint32_t>(0x7E0 + i);
    rows[i].rx_ident = static_cast<std::uint32_t>(0x7E8 + i);
    rows[i].period = 100;
    rows[i].timeout = 50;
    rows[i].attempts = 3;
    rows[i].can0 = true;
    rows[i].dlc = 8;
    rows[i].data = {0x02, 0x10, 0x03, 0, 0, 0, 0, 0};
    rows[i].name = "Session " + std::to_string(i + 1);
  }
  return rows;
}

TEST_F(MessageGridScreens, PeriodicGridWithAForwardingRow) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const haldora::i18n::LanguageGuard guard(language);
    std::vector<msg::OutputMessage> messages = some_messages(6);
    std::vector<mp::MessageLink> links = {
        {2, {}, {}, mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}},
        {4, {}, {mp::periodic_drafts::input_signal_layout(mp::channel_source::Analog{1}, "A", 0)}, {}},
    };
    std::optional<std::uint16_t> request;
    std::optional<std::size_t> selection = 0;
    msg::look::PeriodicGrid pane{messages, links, request};
    const ds::FormView stored_view = stored("FormMessages", 853.0f);
    const auto draw = [&](DrawArea& area) {
      (void)msg::look::periodic_message_grid(area, msg::look::with_type_column_fitted(stored_view, area), pane,
                                             selection);
    };
    const Image shot = settle_grid(draw);
    keep(shot, language == UiLanguage::English ? "messages_periodic_forwarding.png"
                                               : "messages_periodic_forwarding_zh.png");
    // The forwarding row's identifier cell is light grey; the row above it
    // keeps its white identifier box.
    const ImRect grid = ds::control_rect(stored_view, "gridMessages");
    const auto columns = ds::grid_columns(stored_view, "gridMessages");
    const int ident_left = static_cast<int>(grid.Min.x) + 2;
    const int header = 24;
    const Rect forwarding_ident{ident_left + 4, static_cast<int>(grid.Min.y) + header + 2 * 22 - 22 + 8, 40, 6};
    EXPECT_GT(share_near(shot, forwarding_ident, {0xD3, 0xD3, 0xD3}, 4), 0.5);
    const Rect plain_ident{ident_left + 40, static_cast<int>(grid.Min.y) + header + 4 * 22 + 8, 30, 6};
    EXPECT_LT(share_near(shot, plain_ident, {0xD3, 0xD3, 0xD3}, 4), 0.2);
    EXPECT_FALSE(columns.empty());
    // The forwarding row's identifier cell names the whole range in the
    // language shown.
    const auto runs = drawn_runs(*ImGui::GetDrawData());
    EXPECT_TRUE(std::ranges::any_of(runs, [](const DrawnRun& run) { return run.text == haldora::i18n::tr("All"); }))
        << describe(runs);
  }
}

// The whole pane over the window: a click on the forwarding row's link
// cell opens the panel at the right, where the forwarding row's bit cells
// are grey like its identifier cell in the message grid.
TEST_F(MessageGridScreens, PeriodicPaneWithTheLinkPanelOnAForwardingRow) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const haldora::i18n::LanguageGuard guard(language);
    msg::PeriodicMessageSet set;
    set.messages = some_messages(6);
    set.messages[2].is_child = true;
    set.links = {
        {2, {}, {}, mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}},
        {4, {}, {mp::periodic_drafts::input_signal_layout(mp::channel_source::Analog{1}, "ADC 1", 0)}, {}},
    };
    const std::vector<msg::LinkCandidate> candidates = {
        {"ADC 1", mp::periodic_drafts::input_signal_layout(mp::channel_source::Analog{1}, "ADC 1", 0)},
        {msg::link_row_text(mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}), mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}},
    };
    const auto draw = [&](DrawArea& area) {
      (void)msg::periodic_messages_pane(area, app_->context, set, candidates);
    };
    settle_grid(draw);
    // The link cell of the second row, from the layout with the panel shut.
    ds::FormView closed;
    grid_frame({}, [&](DrawArea& area) {
      draw(area);
      const auto [w, h] = haldora::common::stored_form_size("FormMessages");
      closed = msg::look::periodic_form_view(ds::form("FormMessages", area.rect(), {w, h}), area, false);
    });
    const ImRect grid = ds::control_rect(closed, "gridMessages");
    float x = grid.Min.x + 1.0f;
    float link_x = 0.0f;
    for (const auto& c : ds::grid_columns(closed, "gridMessages")) {
      if (!c.column.visible) continue;
      if (c.name == "colAdvanced") link_x = x + c.column.width * 0.5f;
      x += c.column.width;
    }
    ASSERT_GT(link_x, 0.0f);
    const ImVec2 link_cell{link_x, grid.Min.y + 24.0f + 22.0f * 1.5f};
    grid_frame({link_cell, {false, false, false}, {}}, draw);
    grid_frame({link_cell, {true, false, false}, {}}, draw);
    grid_frame({link_cell, {false, false, false}, {}}, draw);
    const Image shot = settle_grid(draw);
    keep(shot, language == UiLanguage::English ? "messages_periodic_link_panel.png"
                                               : "messages_periodic_link_panel_zh.png");

    ds::FormView open;
    grid_frame({}, [&](DrawArea& area) {
      draw(area);
      const auto [w, h] = haldora::common::stored_form_size("FormMessages");
      open = msg::look::periodic_form_view(ds::form("FormMessages", area.rect(), {w, h}), area, true);
    });
    const ImRect panel = ds::control_rect(open, "pnlAdvanced");
    const ImRect caption = ds::control_rect(open, "pnlCaption");
    const ImRect signals = ds::control_rect(open, "gridSignals");
    EXPECT_GT(panel.Min.x, static_cast<float>(shot.width) * 0.5f) << "the panel stands at the right";
    // Its dark caption strip, and the forwarding row's grey bit cells at the
    // right of the linked-source grid's first row.
    EXPECT_GT(share_near(shot, {static_cast<int>(caption.Max.x) - 40, static_cast<int>(caption.Min.y) + 4, 30, 14},
                         {41, 73, 95}, 6),
              0.9);
    const Rect bit_cells{static_cast<int>(signals.Max.x) - 120, static_cast<int>(signals.Min.y) + 24 + 6, 100, 8};
    EXPECT_GT(share_near(shot, bit_cells, {0xD3, 0xD3, 0xD3}, 4), 0.6);
    // The message grid keeps the forwarding row's grey identifier cell.
    const Rect forwarding_ident{static_cast<int>(grid.Min.x) + 8, static_cast<int>(grid.Min.y) + 24 + 22 + 8, 40, 6};
    EXPECT_GT(share_near(shot, forwarding_ident, {0xD3, 0xD3, 0xD3}, 4), 0.5);
  }
}

TEST_F(MessageGridScreens, EventGridsScrollTogether) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const haldora::i18n::LanguageGuard guard(language);
    std::vector<msg::OutputMessage> single = some_messages(4);
    std::vector<msg::OutputMessage> repeatable = some_messages(3);
    msg::look::EventList active = msg::look::EventList::Single;
    std::optional<std::size_t> selected = 0;
    std::optional<std::string> pending;
    const ds::FormView view = msg::look::event_column_overrides(stored("FormEventMessage", 640.0f));
    const auto draw = [&](DrawArea& area) {
      (void)msg::look::event_message_grids(area, view, active, selected, single, repeatable, pending);
    };
    const Image before = settle_grid(draw);
    // Drag the repeat grid's scroll bar: to the right, then (the offset
    // being remembered) back a little.
    const ImRect repeat = ds::control_rect(view, "gridRepeat");
    const float from = language == UiLanguage::English ? 30.0f : 90.0f;
    const float by = language == UiLanguage::English ? 60.0f : -30.0f;
    const ImVec2 thumb{repeat.Min.x + from, repeat.Max.y - 8.0f};
    grid_frame({thumb, {false, false, false}, {}}, draw);
    grid_frame({thumb, {true, false, false}, {}}, draw);
    grid_frame({ImVec2{thumb.x + by, thumb.y}, {true, false, false}, {}}, draw);
    grid_frame({ImVec2{thumb.x + by, thumb.y}, {false, false, false}, {}}, draw);
    const Image shot = settle_grid(draw);
    keep(shot, language == UiLanguage::English ? "messages_event_grids_scrolled.png"
                                               : "messages_event_grids_scrolled_zh.png");
    // The three scroll bars' thumbs stand at the same place, moved right
    // from the start; the command grids show the same first column.
    const auto thumb_left = [&](const ImRect& grid) {
      const int y = static_cast<int>(grid.Max.y) - 8;
      for (int x = static_cast<int>(grid.Min.x); x < static_cast<int>(grid.Max.x); ++x) {
        if (shot.at(x, y)[0] < 0xD0) return x;
      }
      return -1;
    };
    const int single_thumb = thumb_left(ds::control_rect(view, "gridMessages"));
    const int repeat_thumb = thumb_left(repeat);
    EXPECT_GT(repeat_thumb, static_cast<int>(repeat.Min.x) + 20);
    EXPECT_NEAR(single_thumb, repeat_thumb, 1);
    // The header strip follows them with no scroll bar of its own: its
    // band holds the column titles, not a second thumb.
    const ImRect strip = ds::control_rect(view, "gridHeaders");
    const Rect strip_band{static_cast<int>(strip.Min.x), static_cast<int>(strip.Min.y),
                          static_cast<int>(strip.GetWidth()), static_cast<int>(strip.GetHeight())};
    const Rect repeat_bar{static_cast<int>(repeat.Min.x), static_cast<int>(repeat.Max.y) - 14,
                          static_cast<int>(repeat.GetWidth()), 12};
    EXPECT_GT(share_near(shot, repeat_bar, {0xC0, 0xC0, 0xC0}, 6), 0.3) << "the repeat grid's thumb";
    EXPECT_LT(share_near(shot, strip_band, {0xC0, 0xC0, 0xC0}, 6), 0.02) << "a thumb in the header strip";
    EXPECT_GT(share_dark(shot, strip_band), 0.005) << "the column titles";
    // Both command grids show the same column line first, not the one they
    // showed unscrolled.
    const auto first_line = [&](int y, const Image& image = {}) {
      const Image& picture = image.width > 0 ? image : shot;
      for (int x = static_cast<int>(repeat.Min.x) + 2; x < static_cast<int>(repeat.Max.x); ++x) {
        const auto p = picture.at(x, y);
        // A line between pixels shows as two half-strength columns.
        if (p[0] >= 0xE0 && p[0] <= 0xF6 && p[0] == p[1] && p[1] == p[2]) return x;
      }
      return -1;
    };
    const int single_line = first_line(static_cast<int>(ds::control_rect(view, "gridMessages").Min.y) + 40);
    const int repeat_line = first_line(static_cast<int>(repeat.Min.y) + 40);
    EXPECT_GT(repeat_line, 0);
    EXPECT_GT(std::abs(repeat_line - first_line(static_cast<int>(repeat.Min.y) + 40, before)), 1);
    EXPECT_NEAR(single_line, repeat_line, 1);
  }
}

// The event messages pane of CAN 0 in the program's dock, over a project
// whose CAN 0 bus has commands in both lists.
TEST_F(Screens, EventMessagesPaneWithBothLists) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    haldora_model::project::ProjectInterface can;
    can.kind = haldora_model::buses::InterfaceKind::Can;
    can.index = 0;
    haldora_model::buses::BusSettings bus;
    bus.ecu_commands_a = some_messages(3);
    bus.ecu_commands_b = some_messages(2);
    bus.ecu_commands_b[1].can_msg_type = 1;
    bus.ecu_commands_b[1].can_id = 0x18DA00F1;
    can.settings = bus;
    app_->project_window.project.interfaces = {can};
    make_editable(*app_);
    using haldora::dock::PaneTag;
    const haldora::dock::PaneKind events{PaneTag::EventMessages, 0};
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::EventMessages));
    frame({});
    const Image shot = settle(5);
    keep(shot, language == UiLanguage::English ? "messages_event_pane.png" : "messages_event_pane_zh.png");
    ASSERT_TRUE(app_->dock.pane_rects.contains(events));
    const ImRect pane = app_->dock.pane_rects.at(events);
    // The two dark caption strips over the lists lie in the pane.
    const Rect body = inside_pane(pane);
    EXPECT_GT(share_near(shot, body, {41, 73, 95}, 6), 0.02);
    // The grids' rows hold black text: an editable project's pane is not
    // drawn in the greyed look.
    const Rect rows{static_cast<int>(pane.Min.x) + 2, static_cast<int>(pane.Min.y) + 40,
                    static_cast<int>(pane.GetWidth()) - 4, 150};
    EXPECT_GT(share_dark(shot, rows), 0.009) << "greyed cells";
    // The repeatable list has its own column titles: under its REPEATABLE
    // title, over its first row, the same titles the single list has.
    {
      const haldora::i18n::LanguageGuard shown_language(language);
      const auto runs = drawn_runs(*ImGui::GetDrawData());
      const auto rows_of = [&](std::string_view text) {
        std::vector<float> tops;
        for (const DrawnRun& run : runs)
          if (run.text == text && pane.Contains(ImVec2{run.min.x + 1.0f, (run.min.y + run.max.y) * 0.5f}))
            tops.push_back(run.min.y);
        std::ranges::sort(tops);
        return tops;
      };
      const std::vector<float> repeatable = rows_of(haldora::i18n::tr("REPEATABLE"));
      ASSERT_EQ(repeatable.size(), 1u) << describe(runs);
      for (const char* title : {"TX", "RX", "Attempt"}) {
        const std::vector<float> tops = rows_of(haldora::i18n::tr(title));
        const auto below = std::ranges::find_if(tops, [&](float top) { return top > repeatable[0]; });
        ASSERT_NE(below, tops.end()) << title << ": no column title under REPEATABLE\n" << describe(runs);
        EXPECT_LT(*below - repeatable[0], 40.0f) << title << " stands far below the REPEATABLE title";
        EXPECT_NE(below, tops.begin()) << title << ": the single list lost its title";
      }
    }
    // Neither list was changed by being shown.
    const auto& shown = std::get<haldora_model::buses::BusSettings>(app_->project_window.project.interfaces[0].settings);
    EXPECT_EQ(shown.ecu_commands_a, bus.ecu_commands_a);
    EXPECT_FALSE(app_->project_window.project_modified);
  }
}

// The same pane docked shorter than its stored form, at the program's
// default window size: above the document area 230 px high, the two lists
// share the room, each under its own title, and the single list keeps its
// header row; 170 px high is less than the form needs, so the pane scrolls
// over the form laid out at its least height, its top (title and header)
// in view.
TEST_F(Screens, EventMessagesPaneDockedShort) {
  struct Case {
    float height;
    const char* name;
  };
  for (const Case& c : {Case{230.0f, "messages_event_pane_short"}, Case{170.0f, "messages_event_pane_shorter"}}) {
    for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
      reopen_program();
      app_->settings.language = language;
      haldora_model::project::ProjectInterface can;
      can.kind = haldora_model::buses::InterfaceKind::Can;
      can.index = 0;
      haldora_model::buses::BusSettings bus;
      bus.ecu_commands_a = some_messages(4);
      bus.ecu_commands_b = some_messages(3);
      can.settings = bus;
      app_->project_window.project.interfaces = {can};
      make_editable(*app_);
      using haldora::dock::PaneTag;
      const haldora::dock::PaneKind events{PaneTag::EventMessages, 0};
      app_->dock.document_top_height = c.height;
      app_->commands.push_back(haldora::app::show_pane_command(PaneTag::EventMessages));
      frame({});
      const Image shot = settle(5);
      const std::string name = std::string(c.name) + (language == UiLanguage::English ? ".png" : "_zh.png");
      keep(shot, name);
      const auto runs = drawn_runs(*ImGui::GetDrawData());
      ASSERT_TRUE(app_->dock.pane_rects.contains(events)) << name;
      const ImRect pane = app_->dock.pane_rects.at(events);
      EXPECT_NEAR(pane.GetHeight(), c.height, 30.0f) << name;
      const haldora::i18n::LanguageGuard shown_language(language);
      const auto in_pane = [&](std::string_view text) -> const DrawnRun* {
        for (const DrawnRun& run : runs) {
          if (run.text == text && pane.Contains(ImVec2{run.min.x + 1.0f, (run.min.y + run.max.y) * 0.5f})) return &run;
        }
        return nullptr;
      };
      const DrawnRun* single = in_pane(haldora::i18n::tr("SINGLE"));
      const DrawnRun* header = in_pane(haldora::i18n::tr("TX"));
      ASSERT_TRUE(single && header) << name << "\n" << describe(runs);
      // The header row under the single list's title, inside the pane.
      EXPECT_GE(header->min.y, single->max.y) << name;
      EXPECT_LT(header->max.y, pane.Max.y - 4.0f) << name;
      if (const DrawnRun* repeatable = in_pane(haldora::i18n::tr("REPEATABLE"))) {
        // Its title band (3 px above the title) starts below the header
        // row and a row of the single list: nothing drawn over another.
        EXPECT_GT(repeatable->min.y - 3.0f, header->max.y + 22.0f) << name;
      } else {
        EXPECT_LT(c.height, 200.0f) << name << ": no REPEATABLE title in a pane tall enough for it\n"
                                    << describe(runs);
      }
    }
  }
}

// The periodic messages pane in the program's dock, over a project whose
// first custom bus holds a chain and a forwarding message.
TEST_F(Screens, PeriodicMessagesPaneInTheDock) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    haldora_model::project::ProjectInterface custom;
    custom.kind = haldora_model::buses::InterfaceKind::Custom;
    haldora_model::buses::CustomSettings periodic;
    periodic.messages = some_messages(4);
    periodic.messages[2].is_child = true;
    periodic.messages[2].period = 0;
    periodic.links = {{2, {}, {}, mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}}};
    custom.settings = periodic;
    app_->project_window.project.interfaces = {custom};
    make_editable(*app_);
    using haldora::dock::PaneTag;
    const haldora::dock::PaneKind pane_kind{PaneTag::Periodic, 0};
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Periodic));
    frame({});
    const Image shot = settle(5);
    keep(shot, language == UiLanguage::English ? "messages_periodic_pane.png" : "messages_periodic_pane_zh.png");
    ASSERT_TRUE(app_->dock.pane_rects.contains(pane_kind));
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    // The forwarding row's grey identifier cell lies in the pane.
    const Rect body = inside_pane(pane);
    EXPECT_GT(share_near(shot, body, {0xD3, 0xD3, 0xD3}, 3), 0.002);
    // Its rows hold black text, not the greyed look of a project that
    // cannot be edited.
    const Rect rows{static_cast<int>(pane.Min.x) + 2, static_cast<int>(pane.Min.y) + 40,
                    static_cast<int>(pane.GetWidth()) - 4, 150};
    EXPECT_GT(share_dark(shot, rows), 0.009) << "greyed cells";
    // Being shown changed nothing but what relinking keeps consistent.
    const auto& shown =
        std::get<haldora_model::buses::CustomSettings>(app_->project_window.project.interfaces[0].settings);
    EXPECT_EQ(shown.messages.size(), 4u);
    EXPECT_EQ(shown.links, periodic.links);
    EXPECT_FALSE(app_->project_window.project_modified);
  }
}

}  // namespace
