#pragma once
// Tests never reach a map service: the process's tile workers paint every
// tile one plain land colour instead, so a map that shows the world while it
// has nothing else to show still draws, quickly and offline.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "map/draw.hpp"

namespace haldora_tests {

inline void use_local_tiles() {
  haldora::map::set_process_tile_fetcher(
      std::make_shared<const std::function<std::expected<haldora::map::TileImage, std::string>(
          const haldora::map::TileRequest&)>>([](const haldora::map::TileRequest&) {
        haldora::map::TileImage tile{256, 256, {}};
        tile.rgba.reserve(256 * 256 * 4);
        for (int i = 0; i < 256 * 256; ++i) tile.rgba.insert(tile.rgba.end(), {0xF2, 0xEF, 0xE9, 0xFF});
        return std::expected<haldora::map::TileImage, std::string>(std::move(tile));
      }));
}

}  // namespace haldora_tests
