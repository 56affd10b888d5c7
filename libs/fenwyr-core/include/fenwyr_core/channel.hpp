#pragma once
// A thread channel for background jobs: the job sends its progress and
// results, the GUI thread polls without blocking (or a worker waits). Bounded
// channels make a fast producer wait for its consumer; unbounded ones never
// block the sender.
//
// The usual shape is a pair of handles from make_unbounded/make_bounded: the
// channel closes when the last Sender copy goes away, so the receiving side
// always learns that a job ended, normally or by an early return; and when
// the Receiver goes away, senders stop (send returns false).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace fenwyr_core::channel {

enum class SendStatus : unsigned char {
  Sent,
  Full,    // bounded and at capacity (try_send only)
  Closed,  // nobody receives any more; the value was not taken
};

template <class T>
class Channel {
 public:
  // Unbounded.
  Channel() = default;
  // Bounded: at most `capacity` values wait to be received (at least 1).
  explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues the value, waiting while a bounded channel is full. False when the
  // channel is closed (then or while waiting); the value is dropped.
  bool send(T value) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return closed_ || !full(); });
    if (closed_) return false;
    queue_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  // send with a time limit: Full when no room came in time. The value is
  // moved from only when the status is Sent.
  template <class Rep, class Period>
  SendStatus send_for(T& value, std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    if (!not_full_.wait_for(lock, timeout, [&] { return closed_ || !full(); })) return SendStatus::Full;
    if (closed_) return SendStatus::Closed;
    queue_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return SendStatus::Sent;
  }

  // Never waits. The value is moved from only when the status is Sent.
  SendStatus try_send(T& value) {
    std::unique_lock lock(mutex_);
    if (closed_) return SendStatus::Closed;
    if (full()) return SendStatus::Full;
    queue_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return SendStatus::Sent;
  }

  // The next value, waiting for one; nothing once the channel is closed and
  // every queued value has been received.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    return take(lock);
  }

  // The next value if one is queued; never waits.
  std::optional<T> try_recv() {
    std::unique_lock lock(mutex_);
    return take(lock);
  }

  // recv with a time limit: nothing when no value arrived in time.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    not_empty_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
    return take(lock);
  }

  // No more values are accepted; those already queued can still be received.
  // Wakes every waiting sender and receiver.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Closed and nothing left to receive: the job's end has been seen.
  bool drained() const {
    std::lock_guard lock(mutex_);
    return closed_ && queue_.empty();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // 0 for an unbounded channel.
  std::size_t capacity() const { return capacity_; }

 private:
  bool full() const { return capacity_ != 0 && queue_.size() >= capacity_; }

  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> v(std::move(queue_.front()));
    queue_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return v;
  }

  const std::size_t capacity_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// The sending end. Copies share one channel; the last copy to go away closes it.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel<T>> channel)
      : closer_(std::make_shared<Closer>(std::move(channel))) {}

  bool send(T value) const { return closer_->channel->send(std::move(value)); }
  SendStatus try_send(T& value) const { return closer_->channel->try_send(value); }
  template <class Rep, class Period>
  SendStatus send_for(T& value, std::chrono::duration<Rep, Period> timeout) const {
    return closer_->channel->send_for(value, timeout);
  }
  // True once the receiver has gone (or the channel was closed otherwise).
  bool is_closed() const { return closer_->channel->is_closed(); }

 private:
  struct Closer {
    explicit Closer(std::shared_ptr<Channel<T>> c) : channel(std::move(c)) {}
    ~Closer() { channel->close(); }
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    std::shared_ptr<Channel<T>> channel;
  };
  std::shared_ptr<Closer> closer_;
};

// The receiving end; closes the channel when it goes away so that senders
// stop instead of filling a queue nobody reads.
template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      if (channel_) channel_->close();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (channel_) channel_->close();
  }

  std::optional<T> recv() { return channel_->recv(); }
  std::optional<T> try_recv() { return channel_->try_recv(); }
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return channel_->recv_for(timeout);
  }
  // Every sender has gone and every value has been received.
  bool drained() const { return channel_->drained(); }
  std::size_t size() const { return channel_->size(); }

 private:
  std::shared_ptr<Channel<T>> channel_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_unbounded() {
  auto c = std::make_shared<Channel<T>>();
  return {Sender<T>(c), Receiver<T>(c)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded(std::size_t capacity) {
  auto c = std::make_shared<Channel<T>>(capacity);
  return {Sender<T>(c), Receiver<T>(c)};
}

}  // namespace fenwyr_core::channel
