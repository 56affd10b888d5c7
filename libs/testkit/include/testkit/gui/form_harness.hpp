#pragma once
// Headless passes of the form widgets (header-only; its users link
// haldora-gui): a toolkit context with a GUI context over it, each pass
// begun the way the program's frame loop begins it (fonts inserted during
// the last pass take effect and the atlas is rebuilt when asked), one window
// over the whole display whose area the widgets draw into. Anti-aliasing is
// off so that shapes land on exact coordinates. Every pass drawn in Chinese
// is read back for English left untranslated; each such text fails the test
// once, named with the text (`allow_latin` for words the test put there).

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/untranslated.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

namespace testkit::gui {

class FormHarness {
 public:
  explicit FormHarness(ImVec2 display = {800.0f, 600.0f})
      : headless_(display),
        repainter_(std::make_shared<FakeRepainter>()),
        context_(headless_.context(), repainter_) {
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLines = false;
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  }

  HeadlessContext& headless() { return headless_; }
  haldora::gui::GuiContext& context() { return context_; }
  FakeRepainter& repainter() { return *repainter_; }
  // Whether the last pass rebuilt the font atlas.
  bool rebuilt() const { return rebuilt_; }

  // A primary click at `at` over three passes: the pointer arrives, the
  // button goes down, the button comes up.
  void click(ImVec2 at, const std::function<void(haldora::gui::DrawArea&)>& draw, bool disabled = false) {
    headless_.move_mouse(at);
    frame(draw, disabled);
    headless_.press_mouse();
    frame(draw, disabled);
    headless_.release_mouse();
    frame(draw, disabled);
  }

  // One frame; `draw` gets the area of the window. `disabled` draws it
  // inside the toolkit's disabled scope. When the UI asks to discard its
  // pass, the pass is ended undrawn and the UI runs once more, as the
  // program's frame loop does; only the rerun is returned.
  ImDrawData& frame(const std::function<void(haldora::gui::DrawArea&)>& draw, bool disabled = false) {
    ImGui::SetCurrentContext(headless_.context());
    reran_ = false;
    rebuilt_ = context_.begin_pass();
    ImGui::NewFrame();
    pass(draw, disabled);
    if (context_.take_discard_request()) {
      ImGui::EndFrame();
      reran_ = true;
      ++reruns_;
      rebuilt_ |= context_.begin_pass();
      ImGui::NewFrame();
      pass(draw, disabled);
      context_.take_discard_request();  // waits for the next frame
    }
    ImGui::Render();
    check_untranslated();
    return *ImGui::GetDrawData();
  }

  // Latin words the test itself put on the screen (names, typed texts).
  void allow_latin(std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) untranslated_.allow(word);
  }

  // Texts shown as written in both languages (a drawn line beginning with
  // one is not English left over).
  void allow_english(std::initializer_list<std::string_view> starts) {
    for (std::string_view start : starts) untranslated_.allow_text(start);
  }

  // Whether the last frame discarded a pass and ran the UI again.
  bool reran() const { return reran_; }
  // Frames that reran since the harness began.
  int reruns() const { return reruns_; }

 private:
  void pass(const std::function<void(haldora::gui::DrawArea&)>& draw, bool disabled) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("form", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings);
    if (disabled) ImGui::BeginDisabled();
    auto area = haldora::gui::DrawArea::current(context_);
    draw(area);
    if (disabled) ImGui::EndDisabled();
    ImGui::End();
  }

  void check_untranslated() {
    if (haldora::i18n::current_language() != haldora::i18n::UiLanguage::Chinese) return;
    untranslated_.collect(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
    for (std::string& text : untranslated_.take_findings())
      if (reported_.insert(text).second) ADD_FAILURE() << "English in the Chinese program: \"" << text << "\"";
  }

  HeadlessContext headless_;
  UntranslatedTexts untranslated_;
  std::set<std::string> reported_;
  std::shared_ptr<FakeRepainter> repainter_;
  haldora::gui::GuiContext context_;
  bool rebuilt_ = false;
  bool reran_ = false;
  int reruns_ = 0;
};

// The vertices of one colour in a pass's draw data: how many and their
// bounds.
struct ColourVertices {
  int count = 0;
  ImVec2 min{FLT_MAX, FLT_MAX};
  ImVec2 max{-FLT_MAX, -FLT_MAX};
};

inline ColourVertices vertices_of(const ImDrawData& data, ImU32 colour) {
  ColourVertices v;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& vertex : data.CmdLists[i]->VtxBuffer) {
      if (vertex.col != colour) continue;
      ++v.count;
      v.min = {std::min(v.min.x, vertex.pos.x), std::min(v.min.y, vertex.pos.y)};
      v.max = {std::max(v.max.x, vertex.pos.x), std::max(v.max.y, vertex.pos.y)};
    }
  }
  return v;
}

// The smallest x of the vertices of `colour` lying on the line y = `y`.
inline float leftmost_at(const ImDrawData& data, ImU32 colour, float y) {
  float x = FLT_MAX;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& vertex : data.CmdLists[i]->VtxBuffer) {
      if (vertex.col == colour && vertex.pos.y == y) x = std::min(x, vertex.pos.x);
    }
  }
  return x;
}

}  // namespace testkit::gui
