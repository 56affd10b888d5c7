#pragma once
// The map's pool of two tile workers: they share one request receiver, so
// each request is fetched once and at most two fetches run at a time.

#include <atomic>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fenwyr_core/channel.hpp"

namespace haldora::map {

// One Web-Mercator tile: zoom, column, row. The provider is not part of it:
// a provider change raises map_settings_generation() instead.
struct TileRequest {
  int zoom = 0;
  int x = 0;
  int y = 0;
  friend auto operator<=>(const TileRequest&, const TileRequest&) = default;
};
using TileId = TileRequest;

struct TileImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TileResult {
  std::uint64_t generation = 0;  // read just before the fetch began
  TileRequest request;
  std::expected<TileImage, std::string> outcome;
};

// Raised by one each time the map settings are saved.
std::atomic<std::uint64_t>& map_settings_generation();

using TileFetcher = std::shared_ptr<const std::function<std::expected<TileImage, std::string>(const TileRequest&)>>;

struct SharedRequests {
  explicit SharedRequests(fenwyr_core::channel::Receiver<TileRequest> r) : receiver(std::move(r)) {}
  std::mutex mutex;
  fenwyr_core::channel::Receiver<TileRequest> receiver;
};

// One worker: takes requests until the request senders are gone or nobody
// reads results any more.
void tile_worker(std::shared_ptr<SharedRequests> requests, fenwyr_core::channel::Sender<TileResult> results,
                 TileFetcher fetcher);

struct TilePool {
  fenwyr_core::channel::Sender<TileRequest> requests;
  fenwyr_core::channel::Receiver<TileResult> results;
};

// Starts the two "map-tiles" threads over `fetcher`; the map view keeps the
// request sender and the result receiver.
TilePool start_tile_workers(TileFetcher fetcher);

}  // namespace haldora::map
