#pragma once
// Textures in the window's OpenGL context: RGBA8 images with the asked
// filters and wrapping. Calls come from the GUI thread, which owns the
// context.
//
// A manager belongs to the context current when it was made. Texture names
// are only meaningful in their own context, and the next window's context
// hands out the same small numbers again: once that context has ended, a
// texture freed late (by a cache the process keeps across windows) went
// with it, and deleting its name would delete another window's texture.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "haldora/gui/textures.hpp"

namespace haldora::gui {

// The number of the window context made last; a window bumps it when its
// context is made current and again when it ends.
std::uint64_t gl_context_serial();
void next_gl_context();

class GlTextureManager final : public TextureManager {
 public:
  GlTextureManager() : context_(gl_context_serial()) {}

  std::uint64_t upload(std::string name, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba, const TextureOptions& options) override;
  void free(std::uint64_t id) override;
  std::optional<TextureInfo> info(std::uint64_t id) const override;
  void* draw_id(std::uint64_t id) const override;

 private:
  bool context_alive() const { return context_ == gl_context_serial(); }

  std::uint64_t context_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, TextureInfo> live_;  // by OpenGL texture name
};

}  // namespace haldora::gui
