#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "haldora/gui/fonts.hpp"

#include <imgui_freetype.h>

#include <cstdlib>
#include <memory>

#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/font_set.hpp"
#include "platform/worker.hpp"
#include "testkit/gui/atlas_check.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

using haldora::gui::DrawArea;
using haldora::gui::Response;
using haldora::gui::Sense;

const ImRect kA{{100.0f, 100.0f}, {200.0f, 130.0f}};
const ImRect kB{{300.0f, 100.0f}, {400.0f, 130.0f}};
const ImVec2 kOnA{150.0f, 115.0f};
const ImVec2 kOnB{350.0f, 115.0f};

struct Interact : ::testing::Test {
  testkit::gui::FormHarness ui;
  Response a, b;
  bool disabled = false;

  void pass() {
    ui.frame(
        [&](DrawArea& area) {
          a = haldora::gui::interact(area, kA, area.make_id("a"), Sense::ClickAndDrag);
          b = haldora::gui::interact(area, kB, area.make_id("b"), Sense::Click);
        },
        disabled);
  }
  // The button goes down on one pass and up on the next.
  void press_and_release(int button = 0) {
    ui.headless().press_mouse(button);
    pass();
    ui.headless().release_mouse(button);
    pass();
  }
  void click(ImVec2 at, int button = 0) {
    ui.headless().move_mouse(at);
    pass();
    press_and_release(button);
  }
};

TEST_F(Interact, ClicksAreReportedOnReleaseAndPairsOnTheSecondRelease) {
  ui.headless().move_mouse(kOnA);
  pass();  // the window exists from the next pass on
  pass();
  EXPECT_TRUE(a.hovered);
  ui.headless().press_mouse();
  pass();
  EXPECT_TRUE(a.pressed);
  EXPECT_FALSE(a.clicked);
  ui.headless().release_mouse();
  pass();
  EXPECT_TRUE(a.clicked);
  EXPECT_FALSE(a.double_clicked);
  ui.headless().press_mouse();
  pass();
  EXPECT_FALSE(a.double_clicked);  // not on the press
  ui.headless().release_mouse();
  pass();
  EXPECT_TRUE(a.clicked);
  EXPECT_TRUE(a.double_clicked);
  // A third click starts a new pair.
  press_and_release();
  EXPECT_TRUE(a.clicked);
  EXPECT_FALSE(a.double_clicked);
  // Clicks further apart than the double-click time are single clicks.
  for (int i = 0; i < 40; ++i) pass();
  press_and_release();
  EXPECT_TRUE(a.clicked);
  EXPECT_FALSE(a.double_clicked);
}

TEST_F(Interact, SecondaryClicksAndDragsWithTheirOrigin) {
  click(kOnB, 1);
  EXPECT_TRUE(b.secondary_clicked);
  EXPECT_FALSE(b.clicked);

  ui.headless().move_mouse(kOnA);
  pass();
  ui.headless().press_mouse();
  pass();
  EXPECT_FALSE(a.dragged);
  ui.headless().move_mouse({kOnA.x + 30.0f, kOnA.y + 40.0f});
  pass();
  EXPECT_TRUE(a.dragged);
  EXPECT_EQ(a.press_origin.x, kOnA.x);
  EXPECT_EQ(a.press_origin.y, kOnA.y);
  ui.headless().release_mouse();
  pass();
  EXPECT_FALSE(a.dragged);
  EXPECT_FALSE(a.clicked);  // released away from it
}

TEST_F(Interact, FocusMovesWithClicksAndIsReportedOnce) {
  click(kOnA);
  EXPECT_TRUE(a.has_focus);
  pass();
  EXPECT_TRUE(a.has_focus);
  EXPECT_FALSE(a.gained_focus);
  int a_gained = 0, a_lost = 0, b_gained = 0;
  ui.headless().move_mouse(kOnB);
  for (int step = 0; step < 3; ++step) {
    if (step == 1) ui.headless().press_mouse();
    if (step == 2) ui.headless().release_mouse();
    pass();
    a_gained += a.gained_focus;
    a_lost += a.lost_focus;
    b_gained += b.gained_focus;
  }
  EXPECT_EQ(a_gained, 0);
  EXPECT_EQ(a_lost, 1);
  EXPECT_EQ(b_gained, 1);
  EXPECT_FALSE(a.has_focus);
  EXPECT_TRUE(b.has_focus);
}

TEST_F(Interact, ADisabledAreaSensesHoveringOnly) {
  disabled = true;
  ui.headless().move_mouse(kOnA);
  pass();
  ui.headless().press_mouse();
  pass();
  EXPECT_TRUE(a.hovered);
  EXPECT_FALSE(a.pressed);
  ui.headless().release_mouse();
  pass();
  EXPECT_FALSE(a.clicked);
  EXPECT_FALSE(a.has_focus);
}

TEST(DrawAreaChild, ClipsToBothRectanglesAndKeepsTheDisabledState) {
  testkit::gui::FormHarness ui;
  ui.frame([&](DrawArea& area) {
    DrawArea parent = area.child({{0.0f, 0.0f}, {100.0f, 100.0f}}, 7);
    parent.disable();
    const DrawArea child = parent.child({{50.0f, 60.0f}, {150.0f, 70.0f}}, 9);
    EXPECT_EQ(child.clip().Min.x, 50.0f);
    EXPECT_EQ(child.clip().Max.x, 100.0f);
    EXPECT_EQ(child.clip().Max.y, 70.0f);
    EXPECT_EQ(child.id_seed(), 9u);
    EXPECT_FALSE(child.enabled());
    EXPECT_NE(child.make_id("x"), parent.make_id("x"));
    EXPECT_EQ(child.make_id("x", 1), child.make_id("x", 1));
    EXPECT_NE(child.make_id("x", 1), child.make_id("x", 2));
  });
}

TEST(FontSetPasses, InsertedFontsCountFromTheNextPass) {
  testkit::gui::FormHarness ui;
  auto& fonts = ui.context().fonts();
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
  const std::uint64_t first_pass = ui.context().pass();
  ui.frame([&](DrawArea&) {
    fonts.insert_font("latin", {bytes, 0});
    fonts.insert_font("cjk", {bytes, 2});
    fonts.add_to_family("family", "cjk", haldora::gui::FontPriority::Lowest);
    fonts.add_to_family("family", "latin", haldora::gui::FontPriority::Highest);
    fonts.add_to_family("family", "last", haldora::gui::FontPriority::Lowest);
    EXPECT_FALSE(fonts.has_family("family"));
  });
  ui.frame([&](DrawArea&) { EXPECT_TRUE(fonts.has_family("family")); });
  EXPECT_EQ(ui.context().pass(), first_pass + 2);
  EXPECT_EQ(fonts.family_fonts("family"), (std::vector<std::string>{"latin", "cjk", "last"}));
  EXPECT_FALSE(fonts.has_family("Family"));
  EXPECT_EQ(haldora::gui::FontSet::intern("family").data(), haldora::gui::FontSet::intern("family").data());
}

// A family's fallback (the CJK face after a Latin one) is merged at the
// size that gives it the first font's em: an ideograph advances by one em of
// the Latin face, as wide as its em dash.
TEST(FontSetPasses, AFallbackIsMergedAtTheFirstFontsEm) {
  testkit::gui::FormHarness ui;
  auto& fonts = ui.context().fonts();
  const auto read = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
  };
  const haldora::gui::FontFiles files;
  ui.frame([&](DrawArea&) {
    fonts.insert_font("latin", {read(files.latin), 0});
    fonts.insert_font("cjk", {read(files.cjk), files.cjk_face});
    fonts.add_to_family("merged", "latin", haldora::gui::FontPriority::Highest);
    fonts.add_to_family("merged", "cjk", haldora::gui::FontPriority::Lowest);
  });
  const haldora::gui::FontId id{16.0f, haldora::gui::FontSet::intern("merged")};
  haldora::gui::ResolvedFont resolved;
  for (int i = 0; i < 3; ++i) ui.frame([&](DrawArea&) { resolved = fonts.resolve(id); });
  ASSERT_NE(resolved.font, nullptr);
  const ImFontGlyph* han = resolved.font->FindGlyphNoFallback(u'数');
  const ImFontGlyph* dash = resolved.font->FindGlyphNoFallback(0x2014);
  ASSERT_NE(han, nullptr);
  ASSERT_NE(dash, nullptr);
  EXPECT_NEAR(han->AdvanceX, dash->AdvanceX, 1.0f);
}

// Built on the worker, a size draws with the stand-in until the build has
// finished; the pass after that takes the new atlas in (the texture must
// be uploaded again), and from then on the size draws with glyphs equal to
// those a build on the spot makes. The fonts the atlas held keep their
// addresses and their glyphs, and a size asked for during a build comes
// with the next one.
TEST(FontSetPasses, ABuildOnTheWorkerKeepsTheFontsAndAddsTheSize) {
  const auto read = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
  };
  const haldora::gui::FontFiles files;
  const auto latin = read(files.latin);
  const auto cjk = read(files.cjk);
  const auto install = [&](haldora::gui::FontSet& fonts) {
    fonts.insert_font("latin", {latin, 0});
    fonts.insert_font("cjk", {cjk, files.cjk_face});
    fonts.add_to_family("merged", "latin", haldora::gui::FontPriority::Highest);
    fonts.add_to_family("merged", "cjk", haldora::gui::FontPriority::Lowest);
  };
  const haldora::gui::FontId small{13.0f, haldora::gui::FontSet::intern("merged")};
  const haldora::gui::FontId large{21.0f, haldora::gui::FontSet::intern("merged")};
  const std::vector<ImWchar> characters = {u'A', u'g', u'数', u'据', 0x2014};

  // The same sizes built on the spot.
  std::vector<ImFontGlyph> expected;
  {
    testkit::gui::FormHarness ui;
    auto& fonts = ui.context().fonts();
    ui.frame([&](DrawArea&) { install(fonts); });
    ui.frame([&](DrawArea&) { (void)fonts.resolve(small); (void)fonts.resolve(large); });
    ui.frame([&](DrawArea&) {
      for (const auto& id : {small, large}) {
        const ImFont* font = fonts.resolve(id).font;
        for (ImWchar c : characters) expected.push_back(*font->FindGlyphNoFallback(c));
      }
    });
  }

  testkit::gui::FormHarness ui;
  auto& fonts = ui.context().fonts();
  std::atomic<int> built{0};
  fonts.build_in_background([&] { ++built; });
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ImFont* const held = atlas.Fonts[0];
  const float held_advance = held->FindGlyph(u'A')->AdvanceX;
  const auto wait_for = [&](int builds) {
    for (int i = 0; i < 2'000 && built.load() < builds; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return built.load() >= builds;
  };
  ui.frame([&](DrawArea&) { install(fonts); });
  ui.frame([&](DrawArea&) { EXPECT_EQ(fonts.resolve(small).font, held); });
  ui.frame([&](DrawArea&) {
    EXPECT_TRUE(fonts.building());
    // Still the stand-in, and a second size waits for the next build.
    EXPECT_EQ(fonts.resolve(small).font, held);
    EXPECT_EQ(fonts.resolve(large).font, held);
  });
  EXPECT_FALSE(ui.rebuilt());
  // A build tells twice: its glyphs are ready (the pass after that gives
  // them their texture, still drawing the stand-in), then its texture is.
  ASSERT_TRUE(wait_for(1));
  ui.frame([&](DrawArea&) { EXPECT_EQ(fonts.resolve(small).font, held); });
  EXPECT_FALSE(ui.rebuilt());
  EXPECT_TRUE(fonts.building());
  ASSERT_TRUE(wait_for(2));
  ui.frame([&](DrawArea&) {
    EXPECT_NE(fonts.resolve(small).font, held);
    EXPECT_EQ(fonts.resolve(large).font, held);
  });
  EXPECT_TRUE(ui.rebuilt());
  ASSERT_TRUE(wait_for(3));
  ui.frame([&](DrawArea&) { EXPECT_EQ(fonts.resolve(large).font, held); });
  EXPECT_FALSE(ui.rebuilt());
  ASSERT_TRUE(wait_for(4));
  std::vector<ImFontGlyph> got;
  ui.frame([&](DrawArea&) {
    for (const auto& id : {small, large}) {
      const ImFont* font = fonts.resolve(id).font;
      ASSERT_NE(font, held);
      EXPECT_EQ(font->ContainerAtlas, &atlas);
      for (ImWchar c : characters) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
        ASSERT_NE(glyph, nullptr) << c;
        got.push_back(*glyph);
      }
    }
  });
  EXPECT_TRUE(ui.rebuilt());
  EXPECT_FALSE(fonts.building());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Codepoint, expected[i].Codepoint);
    EXPECT_EQ(got[i].AdvanceX, expected[i].AdvanceX) << i;
    EXPECT_EQ(got[i].X1 - got[i].X0, expected[i].X1 - expected[i].X0) << i;
    EXPECT_EQ(got[i].Y0, expected[i].Y0) << i;
    EXPECT_EQ(got[i].Y1, expected[i].Y1) << i;
  }
  EXPECT_EQ(atlas.Fonts[0], held);
  EXPECT_EQ(held->FindGlyph(u'A')->AdvanceX, held_advance);
  EXPECT_NE(atlas.TexPixelsAlpha8, nullptr);
  EXPECT_NE(atlas.TexPixelsRGBA32, nullptr);
  EXPECT_EQ(fonts.atlas_font_count(), 2u);
}

// Where the system gives no thread for the build, the size is built at
// once, as without a worker: it never stays on the stand-in.
TEST(FontSetPasses, ARefusedBuildThreadBuildsTheSizeAtOnce) {
  struct StarterReset {
    ~StarterReset() { platform::worker::set_starter({}); }
  } reset;
  platform::worker::set_starter([](std::move_only_function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  const haldora::gui::FontFiles files;
  std::ifstream in(files.latin, std::ios::binary);
  const auto latin = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                      std::istreambuf_iterator<char>());
  testkit::gui::FormHarness ui;
  auto& fonts = ui.context().fonts();
  std::atomic<int> built{0};
  fonts.build_in_background([&] { ++built; });
  ImFont* const held = ImGui::GetIO().Fonts->Fonts[0];
  const haldora::gui::FontId size{17.0f, haldora::gui::FontSet::intern("refused")};
  ui.frame([&](DrawArea&) {
    fonts.insert_font("latin", {latin, 0});
    fonts.add_to_family("refused", "latin", haldora::gui::FontPriority::Highest);
  });
  ui.frame([&](DrawArea&) { (void)fonts.resolve(size); });
  ui.frame([&](DrawArea&) { (void)fonts.resolve(size); });
  EXPECT_EQ(built.load(), 1);
  ui.frame([&](DrawArea&) {
    const ImFont* font = fonts.resolve(size).font;
    EXPECT_NE(font, held);
    EXPECT_NE(font->FindGlyphNoFallback(u'A'), nullptr);
  });
  EXPECT_FALSE(fonts.building());
}

std::shared_ptr<const std::vector<std::uint8_t>> file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                          std::istreambuf_iterator<char>());
}

// The program's fonts loaded, then a merged family asked for at two sizes
// built on the worker; each build goes through both of its steps, a pass
// after each word from the worker.
struct WorkerBuild {
  testkit::gui::FormHarness ui;
  haldora::gui::FontSet& fonts = ui.context().fonts();
  std::atomic<int> built{0};
  const haldora::gui::FontFiles files;
  const std::shared_ptr<const std::vector<std::uint8_t>> latin = file_bytes(files.latin);
  const std::shared_ptr<const std::vector<std::uint8_t>> cjk = file_bytes(files.cjk);
  // Below the size where the merged Chinese face gets more ink, and above.
  const haldora::gui::FontId small{10.0f, haldora::gui::FontSet::intern("worker")};
  const haldora::gui::FontId large{19.0f, haldora::gui::FontSet::intern("worker")};

  WorkerBuild() {
    haldora::gui::load_fonts(*ImGui::GetIO().Fonts, 13.0f);
    fonts.build_in_background([this] { ++built; });
    ui.frame([&](DrawArea&) {
      fonts.insert_font("worker latin", {latin, 0});
      fonts.insert_font("worker cjk", {cjk, files.cjk_face});
      fonts.add_to_family("worker", "worker latin", haldora::gui::FontPriority::Highest);
      fonts.add_to_family("worker", "worker cjk", haldora::gui::FontPriority::Lowest);
    });
  }
  bool wait_for(int words) {
    for (int i = 0; i < 4'000 && built.load() < words; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return built.load() >= words;
  }
  // Asks for both sizes and passes until the build is taken in.
  bool build_both() {
    ui.frame([&](DrawArea&) {
      (void)fonts.resolve(small);
      (void)fonts.resolve(large);
    });
    // The next pass starts the build.
    ui.frame([](DrawArea&) {});
    if (!fonts.building()) return false;
    for (int words = 1; words <= 2; ++words) {
      if (!wait_for(words)) return false;
      ui.frame([](DrawArea&) {});
    }
    return ui.rebuilt() && !fonts.building();
  }
};

// The atlas put together from the worker's glyphs is the one the toolkit's
// own FreeType builder makes from the same inputs: the same texture texel
// for texel, the same glyphs, metrics and tables in every font, the fonts
// the program loaded and the new sizes alike.
TEST(FontSetPasses, TheWorkersAtlasIsTheOneTheToolkitBuilds) {
  WorkerBuild build;
  ASSERT_TRUE(build.build_both());
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ImFont* const small = build.fonts.resolve(build.small).font;
  ImFont* const large = build.fonts.resolve(build.large).font;
  ASSERT_NE(small, atlas.Fonts[0]);
  ASSERT_NE(large, atlas.Fonts[0]);
  // The smaller size's Chinese glyphs got the extra ink.
  ASSERT_EQ(small->ConfigDataCount, 2);
  EXPECT_NE(small->ConfigData[1].RasterizerMultiply, 1.0f);
  EXPECT_NE(small->FindGlyphNoFallback(u'数'), nullptr);
  const std::unique_ptr<ImFontAtlas> expected = testkit::gui::toolkit_build_of(atlas);
  EXPECT_EQ(testkit::gui::atlas_difference(atlas, *expected), "");
}

// Allocations through the toolkit's allocator, counted when a thread other
// than the one that installed the counter makes them: the toolkit reads its
// one context on every allocation, so a build that calls into it from a
// worker shows here.
class ForeignAllocations {
 public:
  ForeignAllocations() {
    home_ = std::this_thread::get_id();
    count_ = 0;
    ImGui::GetAllocatorFunctions(&alloc_, &free_, &user_);
    ImGui::SetAllocatorFunctions(&counted_alloc, &counted_free);
  }
  ~ForeignAllocations() { ImGui::SetAllocatorFunctions(alloc_, free_, user_); }
  ForeignAllocations(const ForeignAllocations&) = delete;
  ForeignAllocations& operator=(const ForeignAllocations&) = delete;
  int count() const { return count_.load(); }
  void reset() { count_ = 0; }

 private:
  static void* counted_alloc(std::size_t size, void*) {
    if (std::this_thread::get_id() != home_) ++count_;
    return std::malloc(size);
  }
  static void counted_free(void* block, void*) {
    if (block != nullptr && std::this_thread::get_id() != home_) ++count_;
    std::free(block);
  }
  static inline std::thread::id home_;
  static inline std::atomic<int> count_{0};
  ImGuiMemAllocFunc alloc_ = nullptr;
  ImGuiMemFreeFunc free_ = nullptr;
  void* user_ = nullptr;
};

// The worker's part of a build makes no toolkit call: not one allocation
// through the toolkit happens off the GUI thread, while a toolkit build of
// the same faces on a thread makes many.
TEST(FontSetPasses, TheWorkerMakesNoToolkitCall) {
  WorkerBuild build;
  ForeignAllocations foreign;
  std::thread toolkit_build([&] {
    ImFontAtlas atlas;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(build.latin->data()), static_cast<int>(build.latin->size()),
                               15.0f, &config);
    atlas.Build();
  });
  toolkit_build.join();
  EXPECT_GT(foreign.count(), 0) << "the counter misses a worker's toolkit calls";
  foreign.reset();

  ASSERT_TRUE(build.build_both());
  EXPECT_NE(build.fonts.resolve(build.large).font, ImGui::GetIO().Fonts->Fonts[0]);
  EXPECT_EQ(foreign.count(), 0);
}

}  // namespace

namespace {

// A toolkit widget inside a clip scope (a text box in a grid cell) resets
// the window's clip from the painter's; the scope's end puts the window's
// clip back, so a widget drawn after it still senses the pointer.
TEST(ClipScope, AWidgetAfterTheScopeStillSensesThePointer) {
  testkit::gui::FormHarness ui;
  Response after;
  auto draw = [&](DrawArea& area) {
    {
      const haldora::gui::ClipScope clip(area, kA);
      ImGui::PushClipRect(kA.Min, kA.Max, true);  // what a text box does inside
      ImGui::PopClipRect();
    }
    after = haldora::gui::interact(area, kB, area.make_id("after"), Sense::Click);
  };
  ui.headless().move_mouse(kOnB);
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(after.hovered);
  ui.headless().press_mouse();
  ui.frame(draw);
  ui.headless().release_mouse();
  ui.frame(draw);
  EXPECT_TRUE(after.clicked);
}

// A toolkit disabled group drawn inside a disabled area's input scope (a
// form's button row inside a greyed page): after it the rest of the scope
// is still disabled, the style's alpha is what it was (the toolkit would
// otherwise put back an alpha it never saved, and hide every window after),
// and the scope's end gives the area its input back.
TEST(AreaInputScope, AToolkitDisabledGroupInsideLeavesTheScopeDisabledAndTheAlpha) {
  testkit::gui::FormHarness ui;
  Response inside, after;
  float alpha_inside = -1.0f, alpha_after = -1.0f;
  bool disabled_after_group = false;
  auto draw = [&](DrawArea& area) {
    DrawArea greyed = area.child(area.rect(), 11);
    greyed.disable();
    {
      const haldora::gui::AreaInputScope scope(greyed);
      ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
      ImGui::BeginDisabled();
      ImGui::EndDisabled();
      ImGui::PopStyleVar();
      alpha_inside = ImGui::GetStyle().Alpha;
      disabled_after_group = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
      inside = haldora::gui::interact(area, kA, area.make_id("inside"), Sense::Click);
    }
    alpha_after = ImGui::GetStyle().Alpha;
    after = haldora::gui::interact(area, kB, area.make_id("after"), Sense::Click);
  };
  for (const ImVec2 at : {kOnA, kOnB}) {
    ui.headless().move_mouse(at);
    ui.frame(draw);
    ui.headless().press_mouse();
    ui.frame(draw);
    ui.headless().release_mouse();
    ui.frame(draw);
    EXPECT_EQ(alpha_inside, 1.0f);
    EXPECT_EQ(alpha_after, 1.0f);
    EXPECT_TRUE(disabled_after_group);
  }
  EXPECT_FALSE(inside.clicked) << "a widget of the greyed scope took a click";
  EXPECT_TRUE(after.clicked);
  EXPECT_EQ(GImGui->ItemFlagsStack.back() & ImGuiItemFlags_Disabled, 0) << "the stack's top is put back";
}

}  // namespace
