#pragma once
// The GUI context handle that panes, jobs and dialogs share: the toolkit's
// context, a typed memory for per-widget and per-context records, and
// repaint requests that any thread may make.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora/gui/font_set.hpp"
#include "haldora/gui/textures.hpp"

struct ImGuiContext;

namespace haldora::gui {

// Values of any type under 64-bit identifiers, temporary (never saved). One
// identifier may hold one value per type. The toolkit's own storage keeps
// only numbers and raw pointers, so records with owners live here instead.
// Every operation takes the memory's lock; a value is read as a copy.
class ContextMemory {
 public:
  template <class T>
  std::optional<T> read(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(Key{id, typeid(T)});
    if (it == values_.end()) return std::nullopt;
    return *static_cast<const T*>(it->second.get());
  }

  template <class T>
  void insert(std::uint64_t id, T value) {
    std::lock_guard lock(mutex_);
    values_[Key{id, typeid(T)}] = std::make_shared<T>(std::move(value));
  }

  // The stored value taken out of the memory.
  template <class T>
  std::optional<T> take(std::uint64_t id) {
    std::shared_ptr<void> held;
    {
      std::lock_guard lock(mutex_);
      auto it = values_.find(Key{id, typeid(T)});
      if (it == values_.end()) return std::nullopt;
      held = std::move(it->second);
      values_.erase(it);
    }
    return std::move(*static_cast<T*>(held.get()));
  }

  template <class T>
  bool remove(std::uint64_t id) {
    std::shared_ptr<void> held;  // freed after the lock is given back
    std::lock_guard lock(mutex_);
    auto it = values_.find(Key{id, typeid(T)});
    if (it == values_.end()) return false;
    held = std::move(it->second);
    values_.erase(it);
    return true;
  }

  // The stored value, or `make()` stored first; one look-up under the lock,
  // so two threads asking at once share one value.
  template <class T, class Make>
  T get_or_insert_with(std::uint64_t id, Make&& make) {
    std::lock_guard lock(mutex_);
    auto& slot = values_[Key{id, typeid(T)}];
    if (!slot) slot = std::make_shared<T>(std::forward<Make>(make)());
    return *static_cast<const T*>(slot.get());
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  struct Key {
    std::uint64_t id;
    std::type_index type;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<std::uint64_t>{}(k.id) * 31u ^ k.type.hash_code();
    }
  };
  mutable std::mutex mutex_;
  std::unordered_map<Key, std::shared_ptr<void>, KeyHash> values_;
};

// Where repaint requests go. Both calls are safe from any thread.
class Repainter {
 public:
  virtual ~Repainter() = default;
  virtual void request_repaint() = 0;
  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
};

// Repaint requests of a frame loop that sleeps until an event arrives: a
// request wakes the loop at once (`wake`, for GLFW `glfwPostEmptyEvent`),
// a delayed one leaves a deadline that the loop's wait honours. The earliest
// pending deadline counts.
class DeadlineRepainter final : public Repainter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit DeadlineRepainter(std::function<void()> wake) : wake_(std::move(wake)) {}

  void request_repaint() override;
  void request_repaint_after(std::chrono::milliseconds delay) override;

  // How long the loop may sleep, at most `idle`: 0 when a frame is due.
  // Taking it clears a deadline that has passed.
  std::chrono::nanoseconds wait_time(Clock::time_point now, std::chrono::nanoseconds idle);

 private:
  static constexpr std::int64_t kNone = INT64_MAX;
  bool lower_deadline(std::int64_t at);

  std::function<void()> wake_;
  std::atomic<std::int64_t> deadline_{kNone};  // steady clock, nanoseconds
};

// The handle every pane and job holds (shared): the toolkit context is used
// by the GUI thread only; the memory and the repainter by any thread.
class GuiContext {
 public:
  GuiContext(ImGuiContext* imgui, std::shared_ptr<Repainter> repainter)
      : imgui_(imgui), repainter_(std::move(repainter)) {}

  ImGuiContext* imgui() const { return imgui_; }
  ContextMemory& memory() { return memory_; }
  // The named font families (GUI thread).
  FontSet& fonts() { return fonts_; }
  // Passes begun so far; the first pass is 1.
  std::uint64_t pass() const { return pass_; }
  // Called between passes, before the toolkit's new frame: counts the pass
  // and makes the fonts inserted during the last pass current. True when the
  // font atlas was rebuilt, so the window must upload its texture again.
  bool begin_pass();
  // Asks the frame loop to throw this pass's output away and run the UI once
  // more at once (GUI thread). The loop ends the pass without drawing it and
  // reruns at most once per frame; only the rerun is shown. The toolkit
  // computes click edges when a pass begins, so a click seen in the
  // discarded pass is not seen again in the rerun: one click acts once.
  void request_discard(std::string_view reason) {
    discard_requested_ = true;
    discard_reason_ = reason;
  }
  // Taken by the frame loop after the UI has run: whether a discard was asked
  // for since the last take.
  bool take_discard_request() { return std::exchange(discard_requested_, false); }
  // The reason given with the last request (for diagnostics).
  const std::string& discard_reason() const { return discard_reason_; }

  // The window being drawn (the main window in this program).
  void request_repaint() { repainter_->request_repaint(); }
  void request_repaint_after(std::chrono::milliseconds delay) { repainter_->request_repaint_after(delay); }
  // For a worker that may outlive the context and still asks for a frame.
  std::shared_ptr<Repainter> repainter() const { return repainter_; }

  // Where textures are uploaded (the window's OpenGL manager, or a fake).
  void set_texture_manager(std::shared_ptr<TextureManager> manager) { textures_ = std::move(manager); }
  const std::shared_ptr<TextureManager>& texture_manager() const { return textures_; }

  // Image widgets ask these loaders, in the order added, for the texture of
  // an image address; a loader stays for the rest of the run.
  void add_texture_loader(std::shared_ptr<TextureLoader> loader) { loaders_.push_back(std::move(loader)); }
  const std::vector<std::shared_ptr<TextureLoader>>& texture_loaders() const { return loaders_; }
  // The first answer that is not "declined"; when every loader declines, a
  // failure naming the address.
  TextureLoad load_texture(std::string_view address, const TextureOptions& options, const SizeHint& hint);

 private:
  ImGuiContext* imgui_;
  std::shared_ptr<Repainter> repainter_;
  ContextMemory memory_;
  FontSet fonts_;
  std::uint64_t pass_ = 0;
  bool discard_requested_ = false;
  std::string discard_reason_;
  std::shared_ptr<TextureManager> textures_;
  std::vector<std::shared_ptr<TextureLoader>> loaders_;
};

using GuiContextHandle = std::shared_ptr<GuiContext>;

}  // namespace haldora::gui
