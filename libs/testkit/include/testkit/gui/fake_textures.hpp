/*
 * Each upload is kept twice: in a history that only grows, pixels included, and in a map of live
 * textures. Freeing takes a texture out of the map alone, so a test can compare what was ever
 * uploaded with what is still held. One mutex guards both and the id counter.
 */
#pragma once
// A texture manager that records uploads instead of talking to a GPU
// (header-only; its users link haldora-gui).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "haldora/gui/textures.hpp"

namespace testkit::gui {

class FakeTextureManager final : public haldora::gui::TextureManager {
 public:
  struct Upload {
    std::uint64_t id = 0;
    haldora::gui::TextureInfo info;
    std::vector<std::uint8_t> rgba;
  };

  std::uint64_t upload(std::string name, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba, const haldora::gui::TextureOptions& options) override {
    std::lock_guard lock(mutex_);
    auto& u = uploads_.emplace_back();
    u.id = next_++;
    u.info.name = std::move(name);
    u.info.width = width;
    u.info.height = height;
    u.info.options = options;
    // Copied because the span does not own the caller's pixels.
    u.rgba.assign(rgba.begin(), rgba.end());
    live_[u.id] = u.info;
    return u.id;
  }
  void free(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    // An unknown or already freed id erases nothing.
    live_.erase(id);
  }
  std::optional<haldora::gui::TextureInfo> info(std::uint64_t id) const override {
    std::lock_guard lock(mutex_);
    auto it = live_.find(id);
    if (it == live_.end()) return std::nullopt;
    return it->second;
  }
  // The id becomes the pointer value (id 3 gives address 3), so it must not be dereferenced; freed
  // ids convert too.
  void* draw_id(std::uint64_t id) const override { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

  // Returns a copy, which later uploads cannot change.
  std::vector<Upload> uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  std::size_t live_count() const {
    std::lock_guard lock(mutex_);
    return live_.size();
  }
  // Names of the textures still alive.
  std::vector<std::string> live_names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [id, info] : live_) names.push_back(info.name);
    return names;
  }

 private:
  mutable std::mutex mutex_;
  // Starts at 1, so no upload's draw_id is null.
  std::uint64_t next_ = 1;
  std::vector<Upload> uploads_;
  std::map<std::uint64_t, haldora::gui::TextureInfo> live_;
};

}  // namespace testkit::gui
