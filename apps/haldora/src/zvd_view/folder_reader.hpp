#pragma once
// Reads the file browser's folders on a thread of its own, so that a folder
// of thousands of entries, or one on a slow share, never holds up a frame.
// Finished listings wait until the frame takes them; each one asks for a
// frame. Closing the reader stops it between two entries and joins it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "haldora/gui/context.hpp"

namespace haldora::zvd_view {

struct FolderEntry {
  std::filesystem::path path;
  bool is_folder = false;
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

class FolderReader {
 public:
  // Lists one folder; `stopping` turns true once the reader is closing, and
  // what the read returns then is dropped.
  using Read = std::function<std::vector<FolderEntry>(const std::filesystem::path& folder,
                                                      const std::function<bool()>& stopping)>;
  struct Listing {
    std::filesystem::path folder;
    std::vector<FolderEntry> entries;
  };

  // The thread starts with the first folder asked for.
  FolderReader(Read read, std::shared_ptr<gui::Repainter> repainter);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  // Queues a read of the folder. Where no thread can be started, the
  // folder is read at once, on the calling thread.
  void ask(const std::filesystem::path& folder);
  // The listings finished since the last take, in the order they ended.
  std::vector<Listing> take();

 private:
  void run();

  Read read_;
  std::shared_ptr<gui::Repainter> repainter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::filesystem::path> queue_;
  std::vector<Listing> done_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;
  std::thread thread_;
};

}  // namespace haldora::zvd_view
