#pragma once
// A dialog back end for job tests (header-only; its users link
// haldora-gui). Each dialog records its description and waits on the job
// thread until the test answers it, as a real dialog waits for the user.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "haldora/file_picker.hpp"

namespace testkit::gui {

class FakeDialogs final : public haldora::file_picker::DialogBackend {
 public:
  enum class Op { OpenFile, OpenFiles, SaveFile, PickFolder };
  struct Shown {
    Op op;
    haldora::file_picker::FileDialog dialog;
  };

  std::optional<std::filesystem::path> pick_file(haldora::file_picker::FileDialog d) override {
    return first(show(Op::OpenFile, std::move(d)));
  }
  std::optional<std::vector<std::filesystem::path>> pick_files(haldora::file_picker::FileDialog d) override {
    return show(Op::OpenFiles, std::move(d));
  }
  std::optional<std::filesystem::path> save_file(haldora::file_picker::FileDialog d) override {
    return first(show(Op::SaveFile, std::move(d)));
  }
  std::optional<std::filesystem::path> pick_folder(haldora::file_picker::FileDialog d) override {
    return first(show(Op::PickFolder, std::move(d)));
  }

  // Waits until `count` dialogs have been shown in all.
  bool wait_shown(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return shown_.size() >= count; });
  }
  // Closes the oldest open dialog with `paths` (none: cancelled).
  void answer(std::optional<std::vector<std::filesystem::path>> paths) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(paths));
    changed_.notify_all();
  }
  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::size_t open_now() const {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  static std::optional<std::filesystem::path> first(std::optional<std::vector<std::filesystem::path>> p) {
    if (!p || p->empty()) return std::nullopt;
    return p->front();
  }
  std::optional<std::vector<std::filesystem::path>> show(Op op, haldora::file_picker::FileDialog d) {
    std::unique_lock lock(mutex_);
    shown_.push_back({op, std::move(d)});
    ++open_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !answers_.empty(); });
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    --open_;
    return answer;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Shown> shown_;
  std::deque<std::optional<std::vector<std::filesystem::path>>> answers_;
  std::size_t open_ = 0;
};

}  // namespace testkit::gui
