#pragma once
// Shared set-up of the form kit's tests: a headless harness whose fonts are
// DejaVu Sans standing in for every form face, so that passes stay quick
// and glyph shapes are the same on every machine.

#include <gtest/gtest.h>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "testkit/gui/form_harness.hpp"

namespace ui_test {

inline std::shared_ptr<haldora::editors::winforms::FormFontFiles> dejavu_tables() {
  namespace wf = haldora::editors::winforms;
  auto bytes = wf::read_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
  EXPECT_TRUE(bytes);
  auto files = std::make_shared<wf::FormFontFiles>();
  for (auto& f : files->families) f = {bytes, 0};
  files->cjk_regular = {bytes, 0};
  files->cjk_bold = {bytes, 0};
  return files;
}

// A harness with the stand-in fonts installed and built (three passes).
struct FormTest : ::testing::Test {
  testkit::gui::FormHarness ui;

  explicit FormTest(ImVec2 display = {800.0f, 600.0f}) : ui(display) {
    haldora::editors::winforms::use_font_files(ui.context(), dejavu_tables(), nullptr);
    for (int i = 0; i < 3; ++i) {
      ui.frame([&](auto&) {
        namespace wf = haldora::editors::winforms;
        (void)wf::resolve_font(ui.context(), wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f));
      });
    }
  }

  ImDrawData& frame(const std::function<void(haldora::gui::DrawArea&)>& draw, bool disabled = false) {
    return ui.frame(draw, disabled);
  }
};

}  // namespace ui_test
