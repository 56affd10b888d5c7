// The project window's save and link questions in the program's frame, in
// both languages: the Save changes? question, Save As with and without the
// configuration codec, the unsaved-project question with a name typed, and
// the link question with its grey note.

#include <memory>

#include "project/dialogs.hpp"
#include "project/request.hpp"
#include "screens_fixture.hpp"
#include "testkit/configuration_codec.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
using haldora::i18n::UiLanguage;
namespace dialog = haldora::project::dialog;

struct Scene {
  haldora::project::ProjectDialog pending;
  std::size_t variant;
  ImVec2 content_size;
  const char* name;
};

class ProjectScreens : public Screens {
 protected:
  // The dialog drawn by the frame until it settles; its content area's
  // top-left corner on the screen.
  Image show(const haldora::project::ProjectDialog& pending, std::size_t variant, UiLanguage language,
             ImVec2& content) {
    app_->settings.language = language;
    const haldora::i18n::LanguageGuard guard(language);
    app_->project_window.project_dialog = pending;
    Image shot = settle(6);
    const auto at = haldora::common::stored_dialog_position(*app_->context, haldora::project::project_dialog_id(variant));
    EXPECT_TRUE(at.has_value());
    content = at ? ImVec2{at->x + 1.0f, at->y + 31.0f} : ImVec2{};
    return shot;
  }
  // Dropped before the next scene: its window goes with it.
  void close() {
    app_->project_window.project_dialog.reset();
    settle(2);
  }
  static ImVec2 at(ImVec2 content, float x, float y) { return {content.x + x, content.y + y}; }
  static Rect rect(ImVec2 content, float x, float y, float w, float h) {
    return {static_cast<int>(content.x + x), static_cast<int>(content.y + y), static_cast<int>(w), static_cast<int>(h)};
  }
};

// Each body fills its content size in white and draws its texts.
TEST_F(ProjectScreens, SaveQuestionsAtTheirContentSizes) {
  app_->project_window.codec = std::make_shared<testkit::ScriptedCodec>();
  const std::vector<Scene> scenes = {
      {dialog::SaveChanges{haldora::project::request::NewProject{}}, 0, {340, 122}, "project_save_changes"},
      {dialog::SaveAs{haldora::project::request::NewProject{}, 1}, 1, {284, 138}, "project_save_as"},
      {dialog::UnsavedProject{"Truck 7", haldora::app::LinkHandle{}, 0}, 2, {326, 196}, "project_unsaved"},
  };
  for (const Scene& scene : scenes) {
    for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
      SCOPED_TRACE(scene.name);
      ImVec2 content;
      const Image shot = show(scene.pending, scene.variant, language, content);
      keep(shot, std::string(scene.name) + (language == UiLanguage::English ? ".png" : "_zh.png"));
      // The content area is white right up to its corners.
      const float w = scene.content_size.x, h = scene.content_size.y;
      for (const ImVec2 corner : {ImVec2{8, 8}, ImVec2{w - 8, 8}, ImVec2{8, h - 8}}) {
        EXPECT_TRUE(patch_is(shot, at(content, corner.x, corner.y), 0xFFFFFF)) << corner.x << ", " << corner.y;
      }
      // The window's grey border runs just past the content's right edge.
      EXPECT_FALSE(patch_is(shot, at(content, w + 1, h / 2), 0xFFFFFF, 20));
      EXPECT_GT(share_dark(shot, rect(content, 0, 0, scene.content_size.x, scene.content_size.y)), 0.003)
          << "the texts are drawn";
      close();
    }
  }
}

// Without the codec "XML File" is grey: its caption has no dark pixel, the
// "Project File" caption under it has.
TEST_F(ProjectScreens, SaveAsGreysXmlWithoutTheCodec) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    for (const bool codec : {true, false}) {
      if (codec) app_->project_window.codec = std::make_shared<testkit::ScriptedCodec>();
      else app_->project_window.codec.reset();
      ImVec2 content;
      const Image shot = show(dialog::SaveAs{std::nullopt, std::uint8_t(codec ? 1 : 0)}, 1, language, content);
      const std::string name = std::string("project_save_as_") + (codec ? "codec" : "no_codec") +
                               (language == UiLanguage::English ? ".png" : "_zh.png");
      keep(shot, name);
      const Rect xml = rect(content, 31, 27, 66, 17), project = rect(content, 31, 59, 77, 17);
      EXPECT_GT(share_dark(shot, project), 0.02) << name;
      if (codec) EXPECT_GT(share_dark(shot, xml), 0.02) << name;
      else EXPECT_EQ(share_dark(shot, xml), 0.0) << name;
      close();
    }
  }
}

// The link question for an imported database that shares messages with the
// DBC on CAN 1: the grey (#696969) note stays inside its 205 × 60 area.
TEST_F(ProjectScreens, LinkQuestionWithItsGreyNote) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    ImVec2 content;
    const Image shot = show(dialog::LinkDatabase{"Powertrain.dbc", "Powertrain.dbc", 0,
                                                 {{0, false}, {1, true}, {2, false}, {3, false}},
                                                 "Engine.dbc, Gearbox_old.dbc", true},
                            5, language, content);
    const std::string name = language == UiLanguage::English ? "project_link_database.png" : "project_link_database_zh.png";
    keep(shot, name);
    // The note is ink without black: its darkest strokes are the grey.
    const Rect note = rect(content, 128, 92, 205, 60);
    EXPECT_LT(share_light(shot, note), 0.97) << name << ": the note is drawn";
    EXPECT_EQ(share_dark(shot, note), 0.0) << name << ": and it is not black";
    EXPECT_GT(share_near(shot, note, rgb(0x696969), 24), 0.0) << name;
    // Nothing of it below or right of its area.
    EXPECT_EQ(share_light(shot, rect(content, 128, 152, 205, 18)), 1.0) << name;
    EXPECT_EQ(share_light(shot, rect(content, 334, 92, 10, 60)), 1.0) << name;
    EXPECT_TRUE(patch_is(shot, at(content, 330, 160), 0xFFFFFF));
    // The four bus boxes stand one under the other, their captions dark.
    for (int i = 0; i < 4; ++i) {
      EXPECT_GT(share_dark(shot, rect(content, 24, 71 + 23.0f * i, 57, 17)), 0.02) << name << " row " << i;
    }
    close();
  }
}

// An LDF offers the two LIN buses only, without the replace box when nothing
// shares its frames.
TEST_F(ProjectScreens, LinkQuestionForAnLdf) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    ImVec2 content;
    const Image shot =
        show(dialog::LinkDatabase{"Seats.ldf", "Seats.ldf", 2, {{0, true}, {1, false}}, "", false}, 5, language, content);
    keep(shot, language == UiLanguage::English ? "project_link_ldf.png" : "project_link_ldf_zh.png");
    EXPECT_GT(share_dark(shot, rect(content, 24, 94, 57, 17)), 0.02);
    EXPECT_EQ(share_dark(shot, rect(content, 24, 117, 57, 17)), 0.0) << "no third bus";
    EXPECT_EQ(share_dark(shot, rect(content, 110, 71, 220, 80)), 0.0) << "no replace box";
    close();
  }
}

}  // namespace
