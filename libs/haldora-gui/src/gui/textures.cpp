#include "haldora/gui/textures.hpp"

#include "haldora/gui/context.hpp"

namespace haldora::gui {

Texture::~Texture() {
  if (manager_) manager_->free(id_);
}

TextureHandle upload_texture(const std::shared_ptr<TextureManager>& manager, std::string name, std::uint32_t width,
                             std::uint32_t height, std::span<const std::uint8_t> rgba, const TextureOptions& options) {
  if (!manager) return nullptr;
  const auto id = manager->upload(std::move(name), width, height, rgba, options);
  return std::make_shared<const Texture>(manager, id);
}

TextureLoad GuiContext::load_texture(std::string_view address, const TextureOptions& options, const SizeHint& hint) {
  for (const auto& loader : loaders_) {
    auto answer = loader->load(*this, address, options, hint);
    if (answer.state != TextureLoad::State::Declined) return answer;
  }
  return TextureLoad::failed("no loader for " + std::string(address));
}

}  // namespace haldora::gui
