#pragma once
// Screenshots of real frames: an Xvfb server the test starts itself, the
// current OpenGL framebuffer read back into an RGBA image, PNG files as test
// artefacts, and tolerant measures to check them (never byte for byte: the
// rasteriser may round differently from one Mesa to the next).

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace testkit::gui {

// An X server of its own for one test, on a display number the server picks
// itself (-displayfd), so parallel tests never meet. DISPLAY points at it
// while the object lives; software OpenGL is asked for.
class XvfbServer {
 public:
  static std::expected<XvfbServer, std::string> start(int width = 1024, int height = 768);
  XvfbServer(XvfbServer&& other) noexcept;
  XvfbServer& operator=(XvfbServer&&) = delete;
  ~XvfbServer();

  const std::string& display() const { return display_; }

 private:
  XvfbServer() = default;
  pid_t pid_ = -1;
  std::string display_;
  std::string previous_display_;
  bool had_display_ = false;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom

  std::array<std::uint8_t, 4> at(int x, int y) const;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The bound read framebuffer of the current OpenGL context (the back buffer
// before it is presented), turned top side up.
Image read_framebuffer(int width, int height);

bool write_png(const Image& image, const std::filesystem::path& file);
std::expected<Image, std::string> read_png(const std::filesystem::path& file);

// Mean RGB over `area` (clipped to the image).
std::array<double, 3> mean_colour(const Image& image, Rect area);
// Share (0 to 1) of the pixels of `area` whose every channel lies within
// `tolerance` of `colour`.
double share_near(const Image& image, Rect area, std::array<std::uint8_t, 3> colour, int tolerance);

// Where a test keeps its pictures: HALDORA_ARTIFACT_DIR when set, else
// the given folder; created when missing.
std::filesystem::path artifact_dir(const std::filesystem::path& fallback);

}  // namespace testkit::gui
