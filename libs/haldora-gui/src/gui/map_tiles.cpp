/*
 * Fetches map tiles on up to two detached threads that share one request channel and answer on one
 * result channel. start_tile_workers hands the caller the sending end of the first and the
 * receiving end of the second; dropping these ends is what makes the workers finish.
 */
#include "haldora/map/tiles.hpp"
#include "platform/worker.hpp"

#include <pthread.h>

#include <thread>

namespace haldora::map {

std::atomic<std::uint64_t>& map_settings_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

void tile_worker(std::shared_ptr<SharedRequests> requests, fenwyr_core::channel::Sender<TileResult> results,
                 TileFetcher fetcher) {
  for (;;) {
    std::optional<TileRequest> request;
    {
      // One worker waits on the channel at a time; the other fetches.
      std::lock_guard lock(requests->mutex);
      request = requests->receiver.recv();
    }
    if (!request) return;  // every request sender is gone
    // Read before the fetch, so a tile that was under way when the generation changed carries the
    // older number and can be told apart.
    const std::uint64_t generation = map_settings_generation().load();
    std::expected<TileImage, std::string> outcome = std::unexpected(std::string("tile fetch failed"));
    try {
      outcome = (*fetcher)(*request);
    } catch (const std::exception& error) {
      outcome = std::unexpected(std::string(error.what()));
    }
    if (!results.send(TileResult{generation, std::move(*request), std::move(outcome)})) return;
  }
}

TilePool start_tile_workers(TileFetcher fetcher) {
  auto [request_sender, request_receiver] = fenwyr_core::channel::make_unbounded<TileRequest>();
  auto [result_sender, result_receiver] = fenwyr_core::channel::make_unbounded<TileResult>();
  auto shared = std::make_shared<SharedRequests>(std::move(request_receiver));
  for (int i = 0; i < 2; ++i) {
    std::thread worker = platform::worker::start_joinable_worker(
        "Map tiles", [shared, result_sender, fetcher]() mutable { tile_worker(shared, result_sender, fetcher); },
        nullptr);
    if (!worker.joinable()) continue;  // refused: the other worker fetches alone
    // Named while the handle is valid, since detach gives it up. Linux allows 15 characters in a
    // thread name.
    pthread_setname_np(worker.native_handle(), "map-tiles");
    worker.detach();
  }
  return {std::move(request_sender), std::move(result_receiver)};
}

}  // namespace haldora::map
