#pragma once
// Textures of the toolkit: sampling options, reference-counted handles whose
// last copy frees the texture, the manager that uploads pixels (OpenGL in the
// program, a recording fake in tests), and the loaders that image widgets ask
// for the texture of an image address.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace haldora::gui {

class GuiContext;

enum class TextureFilter : std::uint8_t { Nearest, Linear };
enum class TextureWrap : std::uint8_t { ClampToEdge, Repeat, MirroredRepeat };
enum class MipmapMode : std::uint8_t { None, Nearest, Linear };

struct TextureOptions {
  TextureFilter magnification = TextureFilter::Linear;
  TextureFilter minification = TextureFilter::Linear;
  TextureWrap wrap = TextureWrap::ClampToEdge;
  MipmapMode mipmap = MipmapMode::None;
  bool operator==(const TextureOptions&) const = default;

  // Linear both ways, clamped to the edge, no mipmaps.
  static constexpr TextureOptions linear() { return {}; }
  // Hard pixel edges when enlarged, smooth when reduced.
  static constexpr TextureOptions nearest_magnified() {
    return {TextureFilter::Nearest, TextureFilter::Linear, TextureWrap::ClampToEdge, MipmapMode::None};
  }
};

// What a manager knows of one live texture.
struct TextureInfo {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes_per_pixel = 4;
  TextureOptions options;
};

class TextureManager {
 public:
  virtual ~TextureManager() = default;
  // Uploads width × height straight-alpha RGBA pixels; gives the texture's id.
  virtual std::uint64_t upload(std::string name, std::uint32_t width, std::uint32_t height,
                               std::span<const std::uint8_t> rgba, const TextureOptions& options) = 0;
  virtual void free(std::uint64_t id) = 0;
  // Nothing once the texture is freed.
  virtual std::optional<TextureInfo> info(std::uint64_t id) const = 0;
  // What the toolkit draws with (the OpenGL texture name in the program).
  virtual void* draw_id(std::uint64_t id) const = 0;
};

// One uploaded texture; freed through its manager when the last handle goes.
class Texture {
 public:
  Texture(std::shared_ptr<TextureManager> manager, std::uint64_t id) : manager_(std::move(manager)), id_(id) {}
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  std::uint64_t id() const { return id_; }
  const std::shared_ptr<TextureManager>& manager() const { return manager_; }

 private:
  std::shared_ptr<TextureManager> manager_;
  std::uint64_t id_;
};

using TextureHandle = std::shared_ptr<const Texture>;

TextureHandle upload_texture(const std::shared_ptr<TextureManager>& manager, std::string name, std::uint32_t width,
                             std::uint32_t height, std::span<const std::uint8_t> rgba, const TextureOptions& options);

// The size a painting widget asks for: a scale of the natural size, or the
// pixel size of the rectangle it paints into.
struct SizeHint {
  enum class Kind : std::uint8_t { Scale, Width, Height, Size };
  Kind kind = Kind::Scale;
  float scale = 1.0f;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static SizeHint of_scale(float s) { return {Kind::Scale, s, 0, 0}; }
  static SizeHint of_width(std::uint32_t w) { return {Kind::Width, 1.0f, w, 0}; }
  static SizeHint of_height(std::uint32_t h) { return {Kind::Height, 1.0f, 0, h}; }
  static SizeHint of_size(std::uint32_t w, std::uint32_t h) { return {Kind::Size, 1.0f, w, h}; }
};

// A loader's answer: the texture with its display size in points, "not mine"
// (the next loader is asked), or a failure text.
struct TextureLoad {
  enum class State : std::uint8_t { Ready, Declined, Failed };
  State state = State::Declined;
  TextureHandle texture;
  float width = 0.0f;
  float height = 0.0f;
  std::string error;

  static TextureLoad ready(TextureHandle t, float w, float h) { return {State::Ready, std::move(t), w, h, {}}; }
  static TextureLoad declined() { return {}; }
  static TextureLoad failed(std::string text) { return {State::Failed, nullptr, 0.0f, 0.0f, std::move(text)}; }
};

class TextureLoader {
 public:
  virtual ~TextureLoader() = default;
  virtual std::string_view id() const = 0;
  virtual TextureLoad load(GuiContext& context, std::string_view address, const TextureOptions& options,
                           const SizeHint& hint) = 0;
  virtual void forget(std::string_view address) = 0;
  virtual void forget_all() = 0;
  virtual void end_pass(std::uint64_t pass) = 0;
  virtual std::size_t byte_size() const = 0;
};

}  // namespace haldora::gui
