#pragma once
// The shared fixture of the screenshot scenes: the frame in the real window,
// under an X server of the test's own (Xvfb, which picks its free display
// itself), drawn by Mesa's software rasteriser: start, frame, click, settle,
// keep, and the tolerant colour measures the scenes check pictures with.
// Each pane family keeps its scenes in a file of its own beside this one.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/window_frame.hpp"
#include "dock/pane_frame.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/shell/tool_strip.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/window.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/untranslated.hpp"
#include "testkit/gui/scripted_frame.hpp"
#include "testkit/gui/screenshot.hpp"
#include "testkit/temp_dir.hpp"
#include "hover_face_check.hpp"
#include "text_fit_check.hpp"
#include "untranslated_allowed.hpp"

namespace screens {

using namespace testkit::gui;

inline constexpr std::array<std::uint8_t, 3> kFrameGrey{240, 240, 240};

// The project counts as a loaded configuration the program may change, as
// after New Project or Open: its panes draw in their working look, not the
// greyed one of a project that cannot be edited.
inline void make_editable(haldora::app::App& app) {
  app.project_window.codec = std::make_shared<testkit::ScriptedCodec>();
  app.project_window.configuration_loaded = true;
}

inline std::filesystem::path screens_dir() {
  const char* dir = std::getenv("HALDORA_SCREENS_DIR");
  std::filesystem::path path = dir != nullptr ? dir : "screens";
  std::filesystem::create_directories(path);
  return path;
}

// The white box of a dialog shown in the middle of the window: the bounding
// rectangle of the pure white pixels connected to the white pixel nearest
// the window's centre on its middle row (the panes around it are white too).
inline Rect white_box(const Image& image) {
  const auto white = [&](int x, int y) {
    const auto p = image.at(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  const int cy = image.height / 2;
  int seed = -1;
  for (int d = 0; d < image.width / 2 && seed < 0; ++d) {
    if (white(image.width / 2 + d, cy)) seed = image.width / 2 + d;
    else if (white(image.width / 2 - d, cy)) seed = image.width / 2 - d;
  }
  if (seed < 0) return {};
  std::vector<char> seen(static_cast<std::size_t>(image.width) * image.height, 0);
  std::vector<std::pair<int, int>> stack{{seed, cy}};
  seen[static_cast<std::size_t>(cy) * image.width + seed] = 1;
  int left = seed, top = cy, right = seed, bottom = cy;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    const std::pair<int, int> next[] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
    for (const auto& [nx, ny] : next) {
      if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
      char& mark = seen[static_cast<std::size_t>(ny) * image.width + nx];
      if (mark != 0 || !white(nx, ny)) continue;
      mark = 1;
      stack.push_back({nx, ny});
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

inline std::array<std::uint8_t, 3> rgb(std::uint32_t c) {
  return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
}

// The share of the area's pixels that are the same in both pictures, each
// channel within `tolerance`.
inline double share_same(const Image& a, const Image& b, Rect area, int tolerance) {
  area = testkit::gui::clip(a, area);
  int same = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = a.at(x, y);
      const auto q = b.at(x, y);
      ++all;
      if (std::abs(p[0] - q[0]) <= tolerance && std::abs(p[1] - q[1]) <= tolerance && std::abs(p[2] - q[2]) <= tolerance)
        ++same;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(same) / all;
}

// The share of the area's pixels of `dim` that are `free`'s scaled by
// `factor`, within `tolerance`.
inline double share_dimmed(const Image& dim, const Image& free, Rect area, double factor, int tolerance) {
  area = testkit::gui::clip(dim, area);
  int same = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = dim.at(x, y);
      const auto q = free.at(x, y);
      ++all;
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - q[c] * factor) <= tolerance;
      if (near) ++same;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(same) / all;
}

// The share of the area where `veiled` is `plain` under one even veil: per
// channel the affine map that fits best (least squares), within `tolerance`.
inline double share_under_veil(const Image& veiled, const Image& plain, Rect area, int tolerance) {
  area = testkit::gui::clip(veiled, area);
  std::array<double, 3> gain{}, offset{};
  for (int c = 0; c < 3; ++c) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) {
        const double p = plain.at(x, y)[c], v = veiled.at(x, y)[c];
        n += 1;
        sx += p;
        sy += v;
        sxx += p * p;
        sxy += p * v;
      }
    }
    const double spread = n * sxx - sx * sx;
    gain[c] = spread > 0 ? (n * sxy - sx * sy) / spread : 1.0;
    offset[c] = n > 0 ? (sy - gain[c] * sx) / n : 0.0;
  }
  int same = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      bool near = true;
      for (int c = 0; c < 3; ++c)
        near = near && std::abs(veiled.at(x, y)[c] - (gain[c] * plain.at(x, y)[c] + offset[c])) <= tolerance;
      ++all;
      if (near) ++same;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(same) / all;
}

// A 5 × 5 patch around the point is the colour.
inline bool patch_is(const Image& image, ImVec2 at, std::uint32_t colour, int tolerance = 3) {
  const Rect patch{static_cast<int>(at.x) - 2, static_cast<int>(at.y) - 2, 5, 5};
  return share_near(image, patch, rgb(colour), tolerance) > 0.99;
}

inline ImVec2 centre(const ImRect& r) { return r.GetCenter(); }

// The picture's pixels a drawn rectangle covers.
inline Rect rect_of(const ImRect& r) {
  return {static_cast<int>(r.Min.x), static_cast<int>(r.Min.y), static_cast<int>(r.GetWidth()),
          static_cast<int>(r.GetHeight())};
}

// A pane's pixels inside its 2-pixel frame.
inline Rect inside_pane(const ImRect& pane) {
  return {static_cast<int>(pane.Min.x) + 2, static_cast<int>(pane.Min.y) + 2, static_cast<int>(pane.GetWidth()) - 4,
          static_cast<int>(pane.GetHeight()) - 4};
}

// The share of the area's pixels that are light (every channel at least
// 0xD8) and that are dark (every channel at most 0x50).
inline double share_light(const Image& image, Rect area) {
  area = testkit::gui::clip(image, area);
  int light = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = image.at(x, y);
      ++all;
      if (p[0] >= 0xD8 && p[1] >= 0xD8 && p[2] >= 0xD8) ++light;
    }
  return all == 0 ? 0.0 : static_cast<double>(light) / all;
}
inline double share_dark(const Image& image, Rect area) {
  area = testkit::gui::clip(image, area);
  int dark = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = image.at(x, y);
      ++all;
      if (p[0] <= 0x50 && p[1] <= 0x50 && p[2] <= 0x50) ++dark;
    }
  return all == 0 ? 0.0 : static_cast<double>(dark) / all;
}

// The line height of the first text drawn in the last frame that begins
// with `start` (its font's size), or 0 when none does: which size of the
// type scale a text was drawn at.
inline float text_height(std::string_view start) {
  if (ImGui::GetDrawData() == nullptr) return 0.0f;
  for (const testkit::gui::DrawnRun& run : testkit::gui::drawn_runs(*ImGui::GetDrawData())) {
    if (run.text.starts_with(start)) return run.max.y - run.min.y;
  }
  return 0.0f;
}

// The rows from the first to the last that hold a pixel differing from
// `back` by more than `threshold` in some channel, within the columns
// [left, right) and the rows of `band`; 0 when none does.
inline int ink_height(const Image& image, int left, int right, Rect band, std::array<std::uint8_t, 3> back,
               int threshold) {
  int top = -1, bottom = -1;
  for (int y = band.y; y < band.y + band.height; ++y)
    for (int x = left; x < right; ++x) {
      const auto p = image.at(x, y);
      bool ink = false;
      for (int c = 0; c < 3; ++c) ink = ink || std::abs(p[c] - back[c]) > threshold;
      if (!ink) continue;
      if (top < 0) top = y;
      bottom = y;
    }
  return top < 0 ? 0 : bottom - top + 1;
}

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_mesa_driver_loaded();
    open_program();
  }

  // The program closed and started again in a window of its own, as the
  // next scene finds it: a new OpenGL context beside what the process keeps.
  // `width` by `height`: the window's size (the screen is 1600 by 1000).
  void reopen_program(int width = 1280, int height = 800) {
    app_.reset();
    window_.reset();
    open_program(width, height);
  }

  void open_program(int width = 1280, int height = 800) {
    const auto started = std::chrono::steady_clock::now();
    haldora::gui::WindowOptions options;
    options.width = width;
    options.height = height;
    options.install_fonts = &haldora::app::install_fonts;
    options.vsync = false;
    auto opened = haldora::gui::Window::open(options);
    ASSERT_TRUE(opened) << opened.error();
    window_ = std::move(*opened);
    // The licence was accepted in an earlier run; the first-run test starts
    // its own program.
    home_.write("settings.json", R"({"LicenceAccepted":true})");
    app_.emplace(haldora::app::new_app({home_ / "settings.json", home_.path()}));
    haldora::app::attach_window(*app_);
    first_ = frame({});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("first frame after %lld ms (%s)\n", static_cast<long long>(took.count()),
                window_->adapter().name.c_str());
  }

  void TearDown() override {
    report_untranslated("");
    mark_allowed_rows_used(untranslated_.used());
    app_.reset();
    window_.reset();
  }

  // One frame of the program with `input`; its picture before presenting.
  Image frame(const ScriptedInput& input) {
    // As the program's loop does: fonts the last frame installed take
    // effect before this one begins.
    if (app_->context && app_->context->begin_pass()) window_->refresh_font_texture();
    begin_scripted_frame(input);
    haldora::app::app_frame(*app_, *window_);
    window_->render({0.94f, 0.94f, 0.94f, 1.0f});
    collect_untranslated(app_->settings.language);
    const auto [width, height] = window_->framebuffer_size();
    Image shot = read_framebuffer(width, height);
    window_->present();
    drawn_by_ = DrawnBy::program;
    last_input_ = held(input);
    fixture_frame_ = ImGui::GetFrameCount();
    other_sizes_.clear();
    return shot;
  }

  Image click(ImVec2 at) {
    frame({at, {false, false, false}, {}});
    frame({at, {true, false, false}, {}});
    frame({at, {false, false, false}, {}});
    return settle();
  }

  Image settle(int frames = 3) {
    Image shot;
    for (int i = 0; i < frames; ++i) shot = frame({});
    return shot;
  }

  // Frames until `done` holds (a worker thread's result), at most ~5 s;
  // each drawn by `draw` (the program's own frame unless told).
  template <class Done, class Draw>
  Image frames_until(Done done, Draw draw) {
    Image shot = draw();
    for (int i = 0; i < 250 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shot = draw();
    }
    return shot;
  }
  template <class Done>
  Image frames_until(Done done) {
    return frames_until(done, [this] { return frame({}); });
  }

  // Frames of the toolkit drawing `draw` alone on the frame's grey, without
  // the program's own frame, in `language`; frame i takes `inputs[i]` when
  // there is one (the pointer away from everything otherwise). The last
  // picture. Panes and windows that are not reached through the program yet
  // are pictured this way.
  Image own_frames(haldora::i18n::UiLanguage language, const std::function<void()>& draw, int count = 4,
                   const std::vector<ScriptedInput>& inputs = {}) {
    const haldora::i18n::LanguageGuard guard(language);
    Image shot;
    for (int i = 0; i < count; ++i) {
      if (app_->context->begin_pass()) window_->refresh_font_texture();
      const auto index = static_cast<std::size_t>(i);
      begin_scripted_frame(index < inputs.size() ? inputs[index]
                                                 : ScriptedInput{ImVec2(2.0f, 2.0f), {false, false, false}, {}});
      draw();
      window_->render({0.94f, 0.94f, 0.94f, 1.0f});
      collect_untranslated(language);
      const auto [fw, fh] = window_->framebuffer_size();
      shot = read_framebuffer(fw, fh);
      window_->present();
    }
    // `draw` may not outlive this call: the last frame of a settled
    // picture is laid out at the other sizes now, for the picture it is
    // kept as. A frame drawn alone is a step of a scene that runs (a click's
    // frame, a frame while a worker streams), laid out once.
    other_sizes_.clear();
    stepped_ = count < 2;
    if (!stepped_) {
      const auto last = static_cast<std::size_t>(count - 1);
      other_sizes_ = texts_at_other_sizes(
          language, held(last < inputs.size() ? inputs[last] : ScriptedInput{ImVec2(2.0f, 2.0f), {false, false, false}, {}}),
          draw);
    }
    drawn_by_ = DrawnBy::own;
    fixture_frame_ = ImGui::GetFrameCount();
    return shot;
  }

  // `content` alone in a form-look window of the frame at (20, 20).
  Image window_frames(const char* title, ImVec2 content_size, haldora::i18n::UiLanguage language,
                      const std::function<void(haldora::gui::DrawArea&)>& content, int count = 4) {
    ImVec2 position{20.0f, 20.0f};
    return own_frames(language, [&] {
      // Titled as its owner titles it: looked up in the frame's language.
      haldora::app::frame_window(*app_->context, 0x7219, position, std::string(haldora::i18n::tr(title)), content_size, [&] {
        haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
        content(area);
      });
    }, count);
  }

  void keep(const Image& image, const std::string& name) {
    pictures_kept().insert(name);
    report_untranslated(name);
    ASSERT_TRUE(write_png(image, screens_dir() / name));
    expect_texts_fit(name);
    expect_hover_boxes_in_the_form_face(name);
    // The same frame at the other sizes the program is used at: its texts
    // fit there too.
    if (ImGui::GetFrameCount() != fixture_frame_) {
      ADD_FAILURE() << name << ": drawn outside the fixture's frames, so not laid out at the other sizes: "
                    << "draw it with frame() or own_frames()";
    } else if (drawn_by_ == DrawnBy::own && stepped_) {
      ADD_FAILURE() << name << ": a frame drawn alone is not laid out at the other sizes: "
                    << "keep the last of own_frames() of two frames or more";
    } else if (drawn_by_ == DrawnBy::program) {
      other_sizes_ = texts_at_other_sizes(app_->settings.language, last_input_,
                                          [this] { haldora::app::app_frame(*app_, *window_); });
      fixture_frame_ = ImGui::GetFrameCount();
    }
    for (const auto& [size, faults] : other_sizes_) expect_no_text_faults(name, faults, " laid out at " + size);
    other_sizes_.clear();
    report_untranslated(name);
  }

  // The sizes every kept frame is laid out at besides its own, as the
  // program is used: its smallest window and a larger one.
  struct DisplaySize {
    int width, height;
  };
  static constexpr std::array<DisplaySize, 2> kCheckedSizes{{{1280, 800}, {1600, 1000}}};
  static constexpr int kLayoutFrames = 3;

  // `draw` laid out for each checked size the window is not at, a few
  // frames each with the last frame's pointer and buttons, then at the
  // window's size again as many frames: the text faults of each size's
  // last frame, by size. Only the draw lists are made (nothing is drawn
  // into the window nor pictured), and the windows of the toolkit get their
  // places and scrolling back, so the scene goes on as it was.
  std::vector<std::pair<std::string, std::vector<std::string>>> texts_at_other_sizes(
      haldora::i18n::UiLanguage language, const ScriptedInput& input, const std::function<void()>& draw) {
    const haldora::i18n::LanguageGuard guard(language);
    const ImVec2 own = ImGui::GetIO().DisplaySize;
    struct Place {
      ImGuiWindow* window;
      ImVec2 pos, size, size_full, scroll;
      bool collapsed;
    };
    std::vector<Place> places;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
      places.push_back({window, window->Pos, window->Size, window->SizeFull, window->Scroll, window->Collapsed});
    const auto layout_frame = [&](const ImVec2* display) {
      if (app_->context->begin_pass()) window_->refresh_font_texture();
      if (display != nullptr) begin_scripted_frame(input, *display);
      else begin_scripted_frame(input);
      draw();
      ImGui::Render();
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    for (const DisplaySize& size : kCheckedSizes) {
      const ImVec2 display(static_cast<float>(size.width), static_cast<float>(size.height));
      if (display.x == own.x && display.y == own.y) continue;
      // A pass the program discards and starts again takes the window's own
      // size: the last frame must be one laid out at this one.
      for (int i = 0; i < kLayoutFrames || (ImGui::GetIO().DisplaySize.x != display.x && i < 2 * kLayoutFrames); ++i)
        layout_frame(&display);
      collect_untranslated(language);
      found.emplace_back(std::to_string(size.width) + "×" + std::to_string(size.height), text_faults_of_the_frame());
    }
    if (found.empty()) return found;
    ImGuiContext& context = *ImGui::GetCurrentContext();
    for (const Place& place : places) {
      if (std::ranges::find(context.Windows, place.window) == context.Windows.end()) continue;
      place.window->Pos = place.pos;
      place.window->Size = place.size;
      place.window->SizeFull = place.size_full;
      place.window->Scroll = place.scroll;
      place.window->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
      place.window->Collapsed = place.collapsed;
    }
    for (int i = 0; i < kLayoutFrames; ++i) layout_frame(nullptr);
    return found;
  }

  // The pointer and buttons of a frame's input, its key presses left out:
  // what a frame laid out again takes, so that nothing is pressed twice.
  static ScriptedInput held(const ScriptedInput& input) { return {input.mouse, input.buttons, {}}; }

  // Every text drawn in Chinese since the last picture that holds English
  // of the program which the allow table does not let through fails the
  // scene, named with the picture it led to.
  void collect_untranslated(haldora::i18n::UiLanguage language) {
    if (language == haldora::i18n::UiLanguage::Chinese && ImGui::GetDrawData() != nullptr)
      untranslated_.collect(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
  }
  void report_untranslated(const std::string& picture) {
    if (!picture.empty()) last_picture_ = picture;
    for (const std::string& text : untranslated_.take_findings(last_picture_))
      ADD_FAILURE() << "English in the Chinese program, " << (picture.empty() ? "after " + last_picture_ : picture)
                    << ": \"" << text << "\"";
  }

  // How the last frame was drawn, for laying it out at the other sizes:
  // by the program (again when it is kept) or by a scene's own drawing
  // (laid out at once, its faults kept here until the picture is kept).
  enum class DrawnBy { program, own };
  DrawnBy drawn_by_ = DrawnBy::program;
  bool stepped_ = false;  // the scene's own last frame was drawn alone
  ScriptedInput last_input_;
  int fixture_frame_ = -1;
  std::vector<std::pair<std::string, std::vector<std::string>>> other_sizes_;

  testkit::TempDir home_;
  std::unique_ptr<haldora::gui::Window> window_;
  std::optional<haldora::app::App> app_;
  Image first_;
  DrawnEnglish untranslated_{allowed_english_rows(), english_of_the_program()};
  std::string last_picture_;
};

}  // namespace screens
