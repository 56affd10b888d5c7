#pragma once
// Textures in the window's OpenGL context: RGBA8 images with the asked
// filters and wrapping. Calls come from the GUI thread, which owns the
// context.

#include <mutex>
#include <unordered_map>

#include "haldora/gui/textures.hpp"

namespace haldora::gui {

class GlTextureManager final : public TextureManager {
 public:
  std::uint64_t upload(std::string name, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba, const TextureOptions& options) override;
  void free(std::uint64_t id) override;
  std::optional<TextureInfo> info(std::uint64_t id) const override;
  void* draw_id(std::uint64_t id) const override;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, TextureInfo> live_;  // by OpenGL texture name
};

}  // namespace haldora::gui
