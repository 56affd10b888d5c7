// The fit check of the screenshot harness, on frames of a headless toolkit
// context: only texts that a clip or the display's edge cuts fail.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>

#include "testkit/gui/headless.hpp"
#include "testkit/gui/text_fit.hpp"

namespace {

using testkit::gui::HeadlessContext;

// Position and size apply to the next window begun, so they are set before Begin. Leaving out
// saved settings keeps a stored layout from moving the window, which the coordinates in the cases
// rely on.
void window_at(const char* name, ImVec2 at, ImVec2 size, ImGuiWindowFlags flags, const std::function<void()>& body) {
  ImGui::SetNextWindowPos(at);
  ImGui::SetNextWindowSize(size);
  ImGui::Begin(name, nullptr, flags | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
}

constexpr ImGuiWindowFlags kPlain = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar;

// A grid's rows, 600 wide, in a 200-wide view scrolled 40 to the right; one
// cell clipped from `left` to `right` of the rows' start shows "CAN Standard"
// at `text_x`.
void sideways_scrolled_cell(float left, float right, float text_x) {
  // The view shows 40 to 240 of the rows' own coordinates. A cell from 200 to 320 therefore has 40
  // pixels in view and is cut by the view, while one from 60 to 96 lies wholly in view and is cut
  // by its own 36 pixels.
  window_at("outer", {10, 10}, {400, 200}, kPlain, [&] {
    // A negative value leaves that axis alone, so only the sideways scroll is set.
    ImGui::SetNextWindowScroll({40.0f, -1.0f});
    ImGui::BeginChild("view", {200, 100}, false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::BeginChild("rows", {600, 100}, false, ImGuiWindowFlags_NoScrollbar);
    ImDrawList* d = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // The last argument intersects this clip with the one in force, so the cell cannot show
    // outside the view.
    d->PushClipRect({o.x + left, o.y}, {o.x + right, o.y + 20}, true);
    d->AddText({o.x + text_x, o.y + 2}, IM_COL32_WHITE, "CAN Standard");
    d->PopClipRect();
    ImGui::EndChild();
    ImGui::EndChild();
  });
}

// Matches a part of a line, so the cases need not spell out whole messages. An empty list gives
// false, which makes a case that expects a fault fail when none is found.
bool any_contains(const std::vector<std::string>& lines, const std::string& part) {
  return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// One row of the tables in all three tests below. The name is only printed on failure, and draw
// has to give the same picture each time, since it runs twice per case.
struct FitCase {
  const char* name;
  std::function<void()> draw;
  const char* cut;  // a part of the fault line, or null when everything fits
};

TEST(TextFit, FindsCutTextsAndPassesTextsThatFit) {
  const FitCase cases[] = {
      {"a label that fits its button",
       [] { window_at("fits", {10, 10}, {300, 100}, kPlain, [] { ImGui::Button("Clear cursors"); }); }, nullptr},
      {"a button too narrow for its caption (cut on the CPU)",
       [] {
         // The button is 37 pixels wide with its default height. The expected part ends after
         // "CAN", so the case does not depend on how many more letters the message quotes.
         window_at("narrow", {10, 10}, {300, 100}, kPlain, [] { ImGui::Button("CAN Standard", {37, 0}); });
       },
       "\"CAN"},
      {"a text past its window's right edge",
       [] {
         // The window ends at x = 130, well before the end of this text, and has no scrollbar to
         // bring the rest into view.
         window_at("strip", {10, 10}, {120, 60}, kPlain, [] {
           ImGui::TextUnformatted("IMU: Top (lateral) and more words");
         });
       },
       "cut at the right"},
      {"a text in a clip rectangle of its own",
       [] {
         // The window has ample room here; the clip ends at x = 47 and leaves 25 pixels from the
         // text's start at 22.
         window_at("panel", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->PushClipRect({20, 20}, {47, 60}, true);
           d->AddText({22, 30}, IM_COL32_WHITE, "Enter an identifier.");
           d->PopClipRect();
         });
       },
       "right by"},
      {"a text past the right edge of a panel that scrolls its rows itself",
       [] {
         // The row starts at y = 52 and has 8 pixels before the clip ends at 60, a cut along the
         // scrolling direction. The header starts at x = 150 and has 50 pixels before 200, a cut
         // sideways. Only the header's fault is asked for.
         window_at("rows", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->PushClipRect({20, 20}, {200, 60}, true);
           d->AddText({22, 52}, IM_COL32_WHITE, "a row half scrolled out");
           d->AddText({150, 30}, IM_COL32_WHITE, "Column header");
           d->PopClipRect();
         });
       },
       "\"Column h"},
      {"a window past the display's bottom edge",
       [] { window_at("low", {10, 588}, {300, 100}, kPlain, [] { ImGui::TextUnformatted("Partitions"); }); },
       "bottom"},
      {"an elided text with its dots inside",
       [] { window_at("elided", {10, 10}, {300, 100}, kPlain, [] { ImGui::TextUnformatted("Trip_1234567_2..."); }); },
       nullptr},
      // A grid's rows wider than the view that scrolls them sideways: the
      // cell at the view's edge comes into view a part at a time, while a
      // cell too narrow for its text inside the view is cut.
      {"a cell half in a sideways-scrolled view", [] { sideways_scrolled_cell(200, 320, 207); }, nullptr},
      {"a cell too narrow for its text in a sideways-scrolled view", [] { sideways_scrolled_cell(60, 96, 64); }, "\"CAN"},
      {"a cell scrolled wholly out of view",
       [] {
         // The clip runs from 200 to 200 and so has no width. Passing false replaces the window's
         // clip instead of intersecting with it. A text of which nothing shows is not counted as
         // cut.
         window_at("gone", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->PushClipRect({200, 20}, {200, 40}, false);
           d->AddText({194, 22}, IM_COL32_WHITE, "50");
           d->PopClipRect();
         });
       },
       nullptr},
      {"rows cut by a window that scrolls",
       [] {
         // Twenty rows do not fit in 80 pixels. The flags leave out kPlain's NoScrollbar on
         // purpose of the case: the window can scroll to the rows it cuts.
         window_at("list", {10, 10}, {200, 80}, ImGuiWindowFlags_NoTitleBar, [] {
           for (int i = 0; i < 20; ++i) ImGui::Text("row %d", i);
         });
       },
       nullptr},
  };
  // Each case gets a fresh context, so no window state carries over. The toolkit takes scroll
  // ranges from the previous frame's contents, so the first frame settles the layout and the
  // faults are read after the second, while the context is still alive.
  for (const FitCase& c : cases) {
    HeadlessContext gui;
    gui.frame(c.draw);
    gui.frame(c.draw);
    const auto faults = testkit::gui::text_fit_faults();
    // A null part demands no faults at all; otherwise one matching line is enough and further
    // faults do not fail the case.
    if (c.cut == nullptr) {
      EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults.front());
    } else {
      EXPECT_TRUE(any_contains(faults, c.cut)) << c.name << ": " << faults.size() << " faults";
    }
  }
}

}  // namespace

namespace {

// Texts of one window drawn into each other: a label running under its
// neighbour, two axis labels on one place. A face drawn twice on itself and
// texts that only touch pass; windows over one another are not compared.
TEST(TextOverlap, FindsTextsDrawnIntoEachOther) {
  const FitCase cases[] = {
      {"a label and the value beside it",
       [] {
         window_at("side", {10, 10}, {300, 100}, kPlain, [] {
           ImGui::TextUnformatted("Logger position:");
           ImGui::SameLine();
           ImGui::TextUnformatted("inside");
         });
       },
       nullptr},
      {"a label running under its neighbour",
       [] {
         // Both texts share y = 20, and the second starts only 40 pixels into the first. The
         // message has to quote both, in the order they were drawn.
         window_at("under", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->AddText({20, 20}, IM_COL32_WHITE, "When the logger is at");
           d->AddText({60, 20}, IM_COL32_WHITE, "Inside");
         });
       },
       "\"When the logger is at\" and \"Inside\""},
      {"two axis labels on one place",
       [] {
         // The labels are offset by 2 and 4 pixels, less than a line's height, so their glyphs
         // collide although neither position is the same.
         window_at("axis", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->AddText({20, 40}, IM_COL32_WHITE, "120");
           d->AddText({22, 44}, IM_COL32_WHITE, "100");
         });
       },
       "drawn into each other"},
      {"a bold face drawn twice, one pixel apart",
       [] {
         // The same string one pixel to the right has to pass, unlike the two different strings of
         // the case above.
         window_at("bold", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->AddText({20, 20}, IM_COL32_WHITE, "Heading");
           d->AddText({21, 20}, IM_COL32_WHITE, "Heading");
         });
       },
       nullptr},
      {"rows one under the other",
       [] {
         window_at("rows", {10, 10}, {300, 100}, kPlain, [] {
           ImGui::TextUnformatted("First row");
           ImGui::TextUnformatted("Second row");
         });
       },
       nullptr},
      {"a popup over a pane's text",
       [] {
         // Both windows have the same padding, so their texts start 2 pixels apart on each axis.
         // They would collide within one window, but these are separate ones.
         window_at("pane", {10, 10}, {300, 100}, kPlain, [] { ImGui::TextUnformatted("Pane text under"); });
         window_at("popup", {12, 12}, {200, 60}, kPlain, [] { ImGui::TextUnformatted("Popup text"); });
       },
       nullptr},
  };
  // Two frames in a new context for every case, as in the fit test, so one case's windows cannot
  // add faults to the next.
  for (const FitCase& c : cases) {
    HeadlessContext ui;
    ui.frame(c.draw);
    ui.frame(c.draw);
    const std::vector<std::string> faults = testkit::gui::text_overlap_faults();
    if (c.cut == nullptr) EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults.front());
    else EXPECT_TRUE(any_contains(faults, c.cut)) << c.name << ": " << faults.size() << " faults";
  }
}

}  // namespace

namespace {

// A text its own window paints over later is hidden, whatever lies under
// it: what is drawn before a text (its box, a selection's highlight),
// see-through fills, thin marks and other windows over it leave it readable.
TEST(TextCover, FindsTextsHiddenUnderABoxDrawnAfterThem) {
  // Fully opaque, so what it covers cannot be read; the veil case below uses an alpha of 128
  // instead.
  constexpr ImU32 kBox = IM_COL32(255, 255, 255, 255);
  const FitCase cases[] = {
      {"a label and a box laid over its end",
       [] {
         // The box begins 60 pixels into the text, and the message names the point from which it
         // is hidden. That point follows from the font's letter widths, so another font or left
         // edge changes the expected "n Key".
         window_at("label", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->AddText({20, 20}, IM_COL32_BLACK, "Encryption Key");
           d->AddRectFilled({80, 16}, {200, 40}, kBox);
         });
       },
       "\"Encryption Key\" in window \"label\" is hidden under a box drawn after it, from \"n Key\""},
      {"a text wholly under a rounded panel",
       [] {
         // The rounding of 4 makes the fill a many-sided shape rather than a plain rectangle, and
         // it still has to count as a box. The text starts 4 pixels in from its left and top.
         window_at("panel", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->AddText({20, 20}, IM_COL32_BLACK, "Inside");
           d->AddRectFilled({16, 16}, {120, 44}, kBox, 4.0f);
         });
       },
       "\"Inside\" in window \"panel\" is hidden"},
      {"a child window's box over its parent's label",
       [] {
         // The cursor position is relative to the window, so the child covers x 70 to 190 and y 14
         // to 54 on the screen. The colour is pushed before BeginChild because the background is
         // painted there. A child's box counts against its parent's texts, unlike that of a
         // separate window.
         window_at("parent", {10, 10}, {300, 100}, kPlain, [] {
           ImGui::TextUnformatted("Trigger when the logger is");
           ImGui::SetCursorPos({60, 4});
           ImGui::PushStyleColor(ImGuiCol_ChildBg, kBox);
           ImGui::BeginChild("list", {120, 40});
           ImGui::EndChild();
           ImGui::PopStyleColor();
         });
       },
       "\"Trigger when the logger is\" in window \"parent\" is hidden"},
      {"a selection's highlight drawn before its text",
       [] {
         // The box covers the text's place completely and is opaque; only the order of the two
         // calls makes this pass.
         window_at("selected", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->AddRectFilled({16, 16}, {200, 40}, kBox);
           d->AddText({20, 20}, IM_COL32_BLACK, "CAN 1");
         });
       },
       nullptr},
      {"a see-through veil over a text",
       [] {
         // Covers the whole text and comes after it, so the half-transparent alpha is what lets it
         // pass.
         window_at("veiled", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->AddText({20, 20}, IM_COL32_BLACK, "Greyed label");
           d->AddRectFilled({16, 16}, {200, 40}, IM_COL32(240, 240, 240, 128));
         });
       },
       nullptr},
      {"a caret and an underline over a text",
       [] {
         // Both marks are opaque and drawn after the text, but the caret is 1 pixel wide and the
         // underline 1 pixel high, so the letters stay readable.
         window_at("marked", {10, 10}, {300, 100}, kPlain, [] {
           ImDrawList* d = ImGui::GetWindowDrawList();
           d->AddText({20, 20}, IM_COL32_BLACK, "Workshop");
           d->AddRectFilled({40, 18}, {41, 38}, IM_COL32_BLACK);
           d->AddRectFilled({20, 34}, {90, 35}, IM_COL32_BLACK);
         });
       },
       nullptr},
      {"a button's caption on its box",
       [] { window_at("button", {10, 10}, {300, 100}, kPlain, [] { ImGui::Button("Restore configuration"); }); },
       nullptr},
      {"a popup over a pane's text",
       [] {
         // The pane is finished before the colour is pushed, so only the popup gets the opaque
         // background. It lies over the pane's text, yet passes because it belongs to another
         // window.
         window_at("pane", {10, 10}, {300, 100}, kPlain, [] { ImGui::TextUnformatted("Pane text under"); });
         ImGui::PushStyleColor(ImGuiCol_WindowBg, kBox);
         window_at("popup", {12, 12}, {200, 60}, kPlain, [] {});
         ImGui::PopStyleColor();
       },
       nullptr},
  };
  for (const FitCase& c : cases) {
    HeadlessContext ui;
    ui.frame(c.draw);
    ui.frame(c.draw);
    const std::vector<std::string> faults = testkit::gui::text_cover_faults();
    // A miss prints the first fault found, which shows when a message has the right text but
    // another starting point.
    if (c.cut == nullptr) EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults.front());
    else EXPECT_TRUE(any_contains(faults, c.cut)) << c.name << ": " << (faults.empty() ? "no fault" : faults.front());
  }
}

}  // namespace
