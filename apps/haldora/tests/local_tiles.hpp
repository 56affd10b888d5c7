#pragma once
// Tests never reach a map service: the process's tile workers paint every
// tile one plain land colour instead, so a map that shows the world while it
// has nothing else to show still draws, quickly and offline.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "map/draw.hpp"

namespace haldora_tests {

inline void use_local_tiles() {
  // One tile painted once: the workers hand out copies. Painting it anew for
  // every request took long enough in an unoptimised build that a scene's
  // frames were drawn before the tiles came. The fetcher owns the tile, as
  // the workers may still fetch while the process ends.
  auto land = std::make_shared<haldora::map::TileImage>(haldora::map::TileImage{256, 256, {}});
  land->rgba.resize(256 * 256 * 4);
  for (std::size_t i = 0; i < land->rgba.size(); i += 4) {
    land->rgba[i] = 0xF2;
    land->rgba[i + 1] = 0xEF;
    land->rgba[i + 2] = 0xE9;
    land->rgba[i + 3] = 0xFF;
  }
  haldora::map::set_process_tile_fetcher(
      std::make_shared<const std::function<std::expected<haldora::map::TileImage, std::string>(
          const haldora::map::TileRequest&)>>([land](const haldora::map::TileRequest&) {
        return std::expected<haldora::map::TileImage, std::string>(*land);
      }));
}

// True when the process's tile record waits for no tile: after a frame that
// asked for every tile it shows, they have all come.
inline bool local_tiles_settled() {
  haldora::map::MapTileState& tiles = haldora::map::process_tile_state();
  std::lock_guard lock(tiles.mutex);
  return tiles.in_flight == 0;
}

}  // namespace haldora_tests
