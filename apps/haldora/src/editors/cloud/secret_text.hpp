#pragma once
// A password or other secret text that overwrites its bytes when it is
// dropped, moved from or cleared, and never shows them in a test's output.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/key_store.hpp"

namespace haldora::editors::cloud {

class SecretText {
 public:
  using Storage = std::basic_string<char, std::char_traits<char>, platform::key_store::WipingAllocator<char>>;

  SecretText() = default;
  explicit SecretText(std::string_view text) : text_(text) {}
  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }
  SecretText& operator=(const SecretText& other) {
    if (this != &other) {
      clear();
      text_ = other.text_;
    }
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      clear();
      text_.swap(other.text_);
      other.clear();
    }
    return *this;
  }
  ~SecretText() { clear(); }

  std::string_view view() const { return {text_.data(), text_.size()}; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Overwrites the whole buffer (the short-text buffer inside the object
  // included) before emptying it.
  void clear() noexcept {
    platform::key_store::wipe(text_.data(), text_.capacity());
    text_.clear();
  }
  // For building a secret piece by piece without a clear copy in between.
  Storage& storage() { return text_; }

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.view() == b.view(); }
  friend void PrintTo(const SecretText& text, std::ostream* out) { *out << (text.empty() ? "<empty>" : "<set>"); }

 private:
  Storage text_;
};

// Overwrites a plain string that held a secret (its whole buffer), then
// empties it.
inline void wipe_string(std::string& text) noexcept {
  platform::key_store::wipe(text.data(), text.capacity());
  text.clear();
}

// A secret kept as a plain std::string, for a text box that edits it in
// place (see platform::key_store::SecretString).
using EditedSecret = platform::key_store::SecretString;

}  // namespace haldora::editors::cloud
