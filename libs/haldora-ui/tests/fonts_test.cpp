#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "haldora/bus_editor/widgets.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::FontId;
using wf::FormFontFamily;

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failure the null pointer goes back to the caller, and the test runs on.
std::shared_ptr<const std::vector<std::uint8_t>> bytes_of(const std::filesystem::path& path, int face = 0) {
  auto bytes = wf::read_font_file(path, face);
  EXPECT_TRUE(bytes) << path;
  return bytes;
}

// Font tables made of DejaVu Sans (standing in for every face), with the
// entries of `missing` absent.
std::shared_ptr<wf::FormFontFiles> form_tables(std::initializer_list<std::size_t> missing = {}) {
  auto bytes = bytes_of(kDejaVu);
  auto files = std::make_shared<wf::FormFontFiles>();
  // All entries share one buffer, so building the tables costs a single read, and a pointer
  // comparison cannot tell one family's bytes from another's.
  for (auto& f : files->families) f = {bytes, 0};
  // The indexes are those of the families in order: 0 and 1 are MS Sans Serif regular and bold, 2
  // and 3 Segoe UI regular and bold, 4 Verdana.
  for (std::size_t i : missing) files->families[i] = {};
  files->cjk_regular = {bytes, 0};
  files->cjk_bold = {bytes, 0};
  return files;
}

TEST(FormFont, ProportionalOnTheFirstPassThenTheNamedFamily) {
  testkit::gui::FormHarness ui;
  wf::use_font_files(ui.context(), form_tables(), nullptr);
  FontId first, second;
  ui.frame([&](auto&) { first = wf::form_font(ui.context(), FormFontFamily::MsSansSerif, 8.25f); });
  ui.frame([&](auto&) { second = wf::form_font(ui.context(), FormFontFamily::MsSansSerif, 8.25f); });
  // Points become pixels at 96 to 72, so 8.25 gives 11. The first request registers the families,
  // which cannot be used in the same pass; until then the answer has an empty family name, meaning
  // the proportional font.
  EXPECT_EQ(first, (FontId{11.0f, {}}));
  EXPECT_EQ(second, (FontId{11.0f, "haldora-ms-sans-serif"}));

  struct Case {
    FormFontFamily family;
    float points;
    FontId expected;
  };
  // Sizes that do not come out whole, such as 14 points at 18.67 pixels, are written as the same
  // float sum, because the comparison is exact.
  const Case cases[] = {
      {FormFontFamily::MsSansSerif, 9.0f, {12.0f, "haldora-ms-sans-serif"}},
      {FormFontFamily::MsSansSerifBold, 8.25f, {11.0f, "haldora-ms-sans-serif-bold"}},
      {FormFontFamily::SegoeUi, 9.0f, {12.0f, "haldora-segoe-ui"}},
      {FormFontFamily::SegoeUiBold, 14.0f, {14.0f * 96.0f / 72.0f, "haldora-segoe-ui-bold"}},
      {FormFontFamily::Verdana, 8.0f, {8.0f * 96.0f / 72.0f, "haldora-verdana"}},
      // Not a family: the form font.
      {static_cast<FormFontFamily>(9), 8.25f, {11.0f, "haldora-ms-sans-serif"}},
  };
  ui.frame([&](auto&) {
    for (const auto& c : cases) {
      EXPECT_EQ(wf::form_font(ui.context(), c.family, c.points), c.expected) << c.points;
    }
  });
}

// A family whose file is missing keeps its name and holds only the Chinese face of its weight.
// Complete families list their own face first, since the order decides which face supplies a
// glyph.
TEST(FormFont, MissingFilesLeaveTheChineseFaceInTheirFamilies) {
  struct Case {
    std::initializer_list<std::size_t> missing;
    std::map<std::string, std::vector<std::string>> families;
  };
  const std::vector<std::string> regular_only{"haldora-cjk-forms-regular"};
  const std::vector<std::string> bold_only{"haldora-cjk-forms-bold"};
  const Case cases[] = {
      {{4}, {{"haldora-verdana", regular_only}, {"haldora-segoe-ui", {"haldora-segoe-ui", "haldora-cjk-forms-regular"}}}},
      {{1}, {{"haldora-ms-sans-serif-bold", bold_only},
             {"haldora-segoe-ui-bold", {"haldora-segoe-ui-bold", "haldora-cjk-forms-bold"}}}},
      {{0, 1, 2, 3, 4},
       {{"haldora-ms-sans-serif", regular_only}, {"haldora-ms-sans-serif-bold", bold_only},
        {"haldora-segoe-ui", regular_only}, {"haldora-segoe-ui-bold", bold_only}, {"haldora-verdana", regular_only}}},
  };
  for (const auto& c : cases) {
    testkit::gui::FormHarness ui;
    wf::use_font_files(ui.context(), form_tables(c.missing), nullptr);
    // A request for one family registers them all, so this call for Segoe UI is enough for the
    // checks on the others.
    ui.frame([&](auto&) { (void)wf::form_font(ui.context(), FormFontFamily::SegoeUi, 9.0f); });
    FontId verdana;
    ui.frame([&](auto&) { verdana = wf::form_font(ui.context(), FormFontFamily::Verdana, 8.25f); });
    // The name is handed out even in the cases where Verdana's own file is missing.
    EXPECT_EQ(verdana.family, "haldora-verdana");
    // Only the families named in the case are compared, in exact order.
    for (const auto& [family, fonts] : c.families) {
      EXPECT_EQ(ui.context().fonts().family_fonts(family), fonts) << family;
    }
  }
}

TEST(FormFont, FamiliesGetAtlasFontsByReferenceFromTheNextPass) {
  testkit::gui::FormHarness ui;
  // Kept in a variable so that the atlas's data pointers can be compared with the table's.
  auto tables = form_tables();
  wf::use_font_files(ui.context(), tables, nullptr);
  ui.frame([&](auto&) { (void)wf::form_font(ui.context(), FormFontFamily::MsSansSerif, 8.25f); });
  haldora::gui::ResolvedFont asked;
  ui.frame([&](auto&) {
    asked = wf::resolve_font(ui.context(), wf::form_font(ui.context(), FormFontFamily::MsSansSerif, 8.25f));
  });
  // Until the atlas holds the family at 11 pixels, the proportional font
  // stands in at the asked size.
  EXPECT_EQ(asked.font, ImGui::GetIO().Fonts->Fonts[0]);
  EXPECT_EQ(asked.size, 11.0f);
  haldora::gui::ResolvedFont made;
  ui.frame([&](auto&) {
    made = wf::resolve_font(ui.context(), wf::form_font(ui.context(), FormFontFamily::MsSansSerif, 8.25f));
  });
  // The pass that first delivers the font is the one in which the atlas was built anew.
  EXPECT_TRUE(ui.rebuilt());
  ASSERT_NE(made.font, nullptr);
  EXPECT_NE(made.font, ImGui::GetIO().Fonts->Fonts[0]);
  EXPECT_EQ(made.font->FontSize, 11.0f);
  // The family's own face and its Chinese fallback, both reading the table's
  // bytes in place.
  int configs = 0;
  // ImGui merges several sources into one font, each with its own config entry pointing at the
  // same DstFont, so counting these entries counts the faces.
  for (const auto& config : ImGui::GetIO().Fonts->ConfigData) {
    if (config.DstFont != made.font) continue;
    ++configs;
    // This holds for the Chinese fallback too, because the test tables use the same buffer for it.
    EXPECT_EQ(config.FontData, tables->families[0].data->data());
    // With this flag off ImGui does not free the bytes, so they must stay alive for as long as the
    // atlas may build from them.
    EXPECT_FALSE(config.FontDataOwnedByAtlas);
  }
  EXPECT_EQ(configs, 2);
  // Asked again, the same atlas font; nothing more is built.
  ui.frame([&](auto&) {
    EXPECT_EQ(wf::resolve_font(ui.context(), wf::form_font(ui.context(), FormFontFamily::MsSansSerif, 8.25f)).font,
              made.font);
  });
  EXPECT_FALSE(ui.rebuilt());
}

// The list font needs its own file: with it the answer is Calibri at 15 pixels, without it the
// form font at 11 in the weight asked for. Only the first and third passes are pinned.
TEST(ListFont, FallsBackToTheFormFontWhileItsFileIsMissing) {
  auto bytes = bytes_of(kDejaVu);
  struct Case {
    bool regular_present;
    bool bold;
    FontId third_pass;
  };
  const Case cases[] = {
      {false, false, {11.0f, "haldora-ms-sans-serif"}},
      {true, false, {15.0f, "haldora-calibri"}},
      {false, true, {11.0f, "haldora-ms-sans-serif-bold"}},
  };
  for (const auto& c : cases) {
    testkit::gui::FormHarness ui;
    auto list = std::make_shared<wf::ListFontFiles>();
    // Entry 0 is the regular weight. The bold entry stays empty in every case.
    if (c.regular_present) list->weights[0] = {bytes, 0};
    wf::use_font_files(ui.context(), form_tables(), list);
    FontId first;
    ui.frame([&](auto&) { first = wf::list_font_text(ui.context(), c.bold); });
    // The first pass gives the proportional font whether or not the file is there.
    EXPECT_EQ(first, (FontId{11.0f, {}}));
    FontId later;
    ui.frame([&](auto&) { (void)wf::list_font_text(ui.context(), c.bold); });
    ui.frame([&](auto&) { later = wf::list_font_text(ui.context(), c.bold); });
    EXPECT_EQ(later, c.third_pass);
    if (c.regular_present) {
      EXPECT_EQ(ui.context().fonts().family_fonts("haldora-calibri"),
                (std::vector<std::string>{"haldora-calibri", "haldora-cjk-calibri"}));
    } else {
      // Unlike the form families, a list family without its file is not registered at all, not
      // even with the Chinese face.
      EXPECT_TRUE(ui.context().fonts().family_fonts(c.bold ? "haldora-calibri-bold" : "haldora-calibri").empty());
    }
  }
}

// A rule that records the files asked for and finds only those in `present`.
struct RecordingRule {
  // Requests in the order they were made, as path#face, including those that found nothing.
  std::vector<std::string> asked;
  // Looked up by path alone; the face plays no part in whether a file is found.
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> present;
  std::optional<std::string> windir;

  // The callbacks hold a pointer to this object, so it must stay in place and outlive the rule it
  // returns.
  wf::FontFileRule rule() {
    wf::FontFileRule r;
    // Only WINDIR can have a value, so the real environment has no influence on the tests.
    r.environment = [this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "WINDIR") return windir;
      return std::nullopt;
    };
    r.read = [this](const std::filesystem::path& path, int face) -> std::shared_ptr<const std::vector<std::uint8_t>> {
      // Recorded before the lookup, so that misses are logged as well.
      asked.push_back(path.string() + "#" + std::to_string(face));
      auto it = present.find(path.string());
      return it == present.end() ? nullptr : it->second;
    };
    for (std::size_t i = 0; i < 5; ++i) r.form_substitutes[i] = {"/sub/form" + std::to_string(i), 0};
    r.list_substitutes = {wf::FontFileRef{"/sub/list0", 0}, wf::FontFileRef{"/sub/list1", 0}};
    // Face 2 differs from the 0 used elsewhere, so a face index lost on the way would be noticed.
    r.cjk_regular = {"/sub/cjk-regular.ttc", 2};
    r.cjk_bold = {"/sub/cjk-bold.ttc", 2};
    return r;
  }
};

TEST(FontFiles, TheFontsFolderComesFirstAndSubstitutesFillItsGaps) {
  // Three bytes that are no font: the rule's reader is replaced, so nothing parses them, and the
  // checks compare the pointer itself.
  auto marker = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  struct Case {
    std::optional<std::string> windir;
    std::string folder;
  };
  // Without WINDIR the folder falls back to C:\Windows. The forward slash before Fonts is the
  // separator that the path type adds on this platform.
  const Case cases[] = {{std::nullopt, "C:\\Windows/Fonts"}, {"/opt/win", "/opt/win/Fonts"}};
  for (const auto& c : cases) {
    RecordingRule rec;
    rec.windir = c.windir;
    rec.present[c.folder + "/verdana.ttf"] = marker;
    rec.present["/sub/form0"] = marker;
    rec.present["/sub/cjk-bold.ttc"] = marker;
    const auto files = wf::read_form_font_files(rec.rule());
    // Each family asks the fonts folder first and its substitute only after a miss. Verdana is
    // found in the folder, so /sub/form4 is never requested. The Chinese faces have no entry in
    // the folder and go straight to their substitutes, which makes 4 x 2 + 1 + 2 = 11 requests.
    EXPECT_THAT(rec.asked, ::testing::ElementsAre(c.folder + "/micross.ttf#0", "/sub/form0#0",
                                                  c.folder + "/arialbd.ttf#0", "/sub/form1#0",
                                                  c.folder + "/segoeui.ttf#0", "/sub/form2#0",
                                                  c.folder + "/segoeuib.ttf#0", "/sub/form3#0",
                                                  c.folder + "/verdana.ttf#0", "/sub/cjk-regular.ttc#2",
                                                  "/sub/cjk-bold.ttc#2"));
    EXPECT_EQ(files.families[0].data, marker);
    // Neither place had Arial Bold, so the entry stays empty and reading goes on with the next
    // family.
    EXPECT_EQ(files.families[1].data, nullptr);
    EXPECT_EQ(files.families[4].data, marker);
    EXPECT_EQ(files.cjk_regular.data, nullptr);
    EXPECT_EQ(files.cjk_bold.data, marker);
    // The face index travels with the bytes, as one collection file holds several faces.
    EXPECT_EQ(files.cjk_bold.face, 2);

    RecordingRule list;
    list.windir = c.windir;
    (void)wf::read_list_font_files(list.rule());
    // With nothing present both weights ask twice. The list reader requests no Chinese face.
    EXPECT_THAT(list.asked, ::testing::ElementsAre(c.folder + "/calibri.ttf#0", "/sub/list0#0",
                                                   c.folder + "/calibrib.ttf#0", "/sub/list1#0"));
  }
}

TEST(FontFiles, OnlyWholeFontsWithinTheSizeLimitAreRead) {
  testkit::TempDir dir;
  const auto garbage = dir.path() / "garbage.ttf";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // file is read.
  std::ofstream(garbage, std::ios::binary) << std::string(4096, 'x');
  const auto huge = dir.path() / "huge.ttf";
  std::filesystem::copy_file(kDejaVu, huge);
  // A sparse file just over the limit: its size alone refuses it.
  std::filesystem::resize_file(huge, wf::kMaxFontFileBytes + 1);
  const auto empty = dir.path() / "empty.ttf";
  // Opening the stream is enough to create the file; nothing is written to it.
  std::ofstream(empty, std::ios::binary).flush();
  struct Case {
    std::filesystem::path path;
    int face;
    std::uintmax_t limit;
    bool read;
  };
  const auto dejavu_size = std::filesystem::file_size(kDejaVu);
  // The limit is inclusive: a file of exactly that size is read, and one byte less refuses it.
  // Garbage, an empty file, a missing one and a directory all give null rather than an exception.
  const Case cases[] = {
      {kDejaVu, 0, wf::kMaxFontFileBytes, true},
      {kDejaVu, 0, dejavu_size, true},
      {kDejaVu, 0, dejavu_size - 1, false},
      {kDejaVu, 3, wf::kMaxFontFileBytes, false},  // no such face
      {huge, 0, wf::kMaxFontFileBytes, false},
      {garbage, 0, wf::kMaxFontFileBytes, false},
      {empty, 0, wf::kMaxFontFileBytes, false},
      {dir.path() / "missing.ttf", 0, wf::kMaxFontFileBytes, false},
      {dir.path(), 0, wf::kMaxFontFileBytes, false},
  };
  for (const auto& c : cases) {
    const auto bytes = wf::read_font_file(c.path, c.face, c.limit);
    EXPECT_EQ(bytes != nullptr, c.read) << c.path << " face " << c.face << " limit " << c.limit;
    if (bytes) {
      // The buffer holds the complete file, not just the tables of one face.
      EXPECT_EQ(bytes->size(), dejavu_size);
    }
  }
}

// Reads the files the system rule really names, so it passes only where those fonts are installed.
TEST(FontFiles, ThisSystemsSubstitutesAreFontsWithTheirFaces) {
  const auto rule = wf::FontFileRule::system();
  for (const auto& ref : rule.form_substitutes) EXPECT_TRUE(wf::read_font_file(ref.path, ref.face)) << ref.path;
  for (const auto& ref : rule.list_substitutes) EXPECT_TRUE(wf::read_font_file(ref.path, ref.face)) << ref.path;
  EXPECT_TRUE(wf::read_font_file(rule.cjk_regular.path, rule.cjk_regular.face));
  EXPECT_TRUE(wf::read_font_file(rule.cjk_bold.path, rule.cjk_bold.face));
}

// Reading the flag leaves it raised, while taking it returns the value and lowers it, so only one
// taker sees each raise.
TEST(SharedFormFlag, RaisedTakenAndReadOnce) {
  testkit::gui::FormHarness ui;
  auto& context = ui.context();
  EXPECT_FALSE(wf::shared_form_flag(context));
  EXPECT_FALSE(haldora::bus_editor::widgets::take_shared_form_flag(context));
  // An entry of another type under the flag's id reads as false.
  context.memory().insert(haldora::common::kSharedFormFlagId, 1);
  EXPECT_FALSE(wf::shared_form_flag(context));
  // Raising the flag replaces the integer entry left under the same id.
  haldora::common::context_flag(context);
  EXPECT_TRUE(wf::shared_form_flag(context));
  EXPECT_TRUE(wf::shared_form_flag(context));
  EXPECT_TRUE(haldora::bus_editor::widgets::take_shared_form_flag(context));
  EXPECT_FALSE(wf::shared_form_flag(context));
  // The flag was taken above, so a second take finds nothing.
  EXPECT_FALSE(haldora::bus_editor::widgets::take_shared_form_flag(context));
}

TEST(FormStyle, PutsTheFormLookIntoTheAreasOwnStyle) {
  testkit::gui::FormHarness ui;
  wf::use_font_files(ui.context(), form_tables(), nullptr);
  ui.frame([&](haldora::gui::DrawArea& area) {
    // A copy, made before the form style is applied, to compare against afterwards.
    const auto toolkit = area.style();
    // The style is applied to a copy of the area, so that the last check can show the original's
    // style did not change with it.
    haldora::gui::DrawArea form = area;
    wf::apply_form_style(form);
    const auto& s = form.style();
    EXPECT_EQ(s.override_font, (FontId{11.0f, {}}));  // first pass: proportional
    EXPECT_EQ(s.override_text_colour, IM_COL32(0, 0, 0, 255));
    EXPECT_EQ(s.selection_fill, IM_COL32(0x00, 0x78, 0xD7, 0xFF));
    EXPECT_EQ(s.selection_stroke.colour, IM_COL32_WHITE);
    EXPECT_EQ(s.extreme_bg, IM_COL32_WHITE);
    EXPECT_EQ(s.item_spacing.x, 0.0f);
    EXPECT_EQ(s.item_spacing.y, 0.0f);
    EXPECT_EQ(s.button_padding.x, 2.0f);
    EXPECT_EQ(s.button_padding.y, 1.0f);
    EXPECT_EQ(s.interact_min_height, 13.0f);
    // These five strokes all become 1 pixel wide and black, so a widget's line does not change as
    // it is hovered or pressed.
    for (const auto& stroke : {s.noninteractive_fg, s.inactive_fg, s.hovered_fg, s.active_fg, s.text_cursor}) {
      EXPECT_EQ(stroke.width, 1.0f);
      EXPECT_EQ(stroke.colour, IM_COL32(0, 0, 0, 255));
    }
    // The open state keeps the toolkit's stroke; the parent area is untouched.
    EXPECT_EQ(s.open_fg.colour, toolkit.open_fg.colour);
    EXPECT_FALSE(area.style().override_font.has_value());
  });
}

}  // namespace

namespace {

// Joins path, face, family and weight with bars into one argument for the script, for example
// /a.ttc|2|Noto Sans CJK SC|80.
std::string fc_expectation(const wf::FontFileRef& ref, const char* family, int weight) {
  return ref.path.string() + "|" + std::to_string(ref.face) + "|" + family + "|" + std::to_string(weight);
}

// fontconfig confirms that each stand-in face is the family and weight it
// is meant to be, and that the Chinese face index is the Simplified one.
TEST(FontFiles, FontconfigConfirmsEachSubstitute) {
  const auto rule = wf::FontFileRule::system();
  // Regular and bold on fontconfig's own weight scale, which is not the 400 and 700 of CSS.
  constexpr int kRegular = 80;
  constexpr int kBold = 200;
  // The entries follow the slots of the tables, so a swapped regular and bold would be caught by
  // the weight. Slots 2 and 4, for Segoe UI and Verdana, both expect DejaVu Sans in regular.
  const std::vector<std::string> expectations = {
      fc_expectation(rule.form_substitutes[0], "Liberation Sans", kRegular),
      fc_expectation(rule.form_substitutes[1], "Liberation Sans", kBold),
      fc_expectation(rule.form_substitutes[2], "DejaVu Sans", kRegular),
      fc_expectation(rule.form_substitutes[3], "DejaVu Sans", kBold),
      fc_expectation(rule.form_substitutes[4], "DejaVu Sans", kRegular),
      fc_expectation(rule.list_substitutes[0], "Carlito", kRegular),
      fc_expectation(rule.list_substitutes[1], "Carlito", kBold),
      fc_expectation(rule.cjk_regular, "Noto Sans CJK SC", kRegular),
      fc_expectation(rule.cjk_bold, "Noto Sans CJK SC", kBold),
  };
  const std::filesystem::path script = std::filesystem::path(HALDORA_UI_TEST_DIR) / "fc_query_check.py";
  // All nine expectations go to one run, and the script's output is shown if one of them fails.
  const auto run = testkit::run_python(script, expectations);
  EXPECT_EQ(run.status, 0) << run.output;
  // The check does fail on a wrong expectation (the Japanese face).
  const auto wrong = testkit::run_python(
      script, {fc_expectation({rule.cjk_regular.path, 0}, "Noto Sans CJK SC", kRegular)});
  EXPECT_EQ(wrong.status, 1) << wrong.output;
}

}  // namespace
