#pragma once
// Named key containers: one file per container in an owner-only folder.
//
// A container holds the bytes of one private key (the caller decides their
// form). Names come from callers and, through them, from logs and users, so a
// name never reaches the file system as it is: names made only of ASCII
// letters, digits, '_' and '-' are used directly, every other name is
// hex-encoded, and the two forms carry different suffixes so that no two names
// can share a file. Writes go through platform::atomic_file: the new key lands
// in a temporary owner-only file and replaces the old one only once it is
// complete, so a failed write leaves the previous key in place.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::key_store {

// Overwrites n bytes in a way the compiler may not drop.
void wipe(void* p, std::size_t n) noexcept;

// An allocator that wipes its memory before giving it back, for buffers that
// hold key material.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes of key material; wiped when freed (also when the vector grows).
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// A secret kept as a plain std::string, for a text box that edits it in
// place or for code that reads one: wiped when it goes, when it is moved
// from and before anything is put over it, so that neither a short text
// left in a moved-from object nor a buffer let go by a longer assignment
// keeps it.
class SecretString {
 public:
  SecretString() = default;
  // Takes `text` over and wipes what the move leaves in it.
  explicit SecretString(std::string&& text) noexcept : text_(std::move(text)) { wipe_text(text); }
  SecretString(const SecretString& other) : text_(other.text_) {}
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { wipe_text(other.text_); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe_text(text_);
      text_.swap(other.text_);
      wipe_text(other.text_);
    }
    return *this;
  }
  ~SecretString() { wipe_text(text_); }

  SecretString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  SecretString& operator=(const char* text) { return *this = std::string_view(text); }
  // Takes the buffer of `text` and wipes what the move leaves in it.
  SecretString& operator=(std::string&& text) noexcept {
    wipe_text(text_);
    text_ = std::move(text);
    wipe_text(text);
    return *this;
  }

  // Replaces the text; the old one is wiped first, in place.
  void assign(std::string_view text) {
    wipe_text(text_);
    text_.assign(text);
  }
  void clear() noexcept { wipe_text(text_); }
  // The text for the box that edits it.
  std::string& text() { return text_; }
  const std::string& text() const { return text_; }
  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }

  friend bool operator==(const SecretString& a, const SecretString& b) { return a.text_ == b.text_; }
  friend bool operator==(const SecretString& a, std::string_view b) { return a.view() == b; }
  friend void PrintTo(const SecretString& text, std::ostream* out) { *out << (text.empty() ? "<empty>" : "<set>"); }

 private:
  static void wipe_text(std::string& text) noexcept {
    wipe(text.data(), text.capacity());
    text.clear();
  }

  std::string text_;
};

// The largest container file read back; far above any RSA key blob.
inline constexpr std::size_t kMaxContainerBytes = 1 << 20;

class KeyStore {
 public:
  // `folder` holds the containers (for example `<data folder>/keys`). It is
  // created owner-only (0700) on first write, and tightened to 0700 when it
  // already exists with looser permissions.
  explicit KeyStore(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  // The file that holds container `name`, or invalid_argument for the empty
  // name and filename_too_long for a name that cannot be encoded.
  std::expected<std::filesystem::path, std::error_code> container_path(std::string_view name) const;

  // The container's bytes; nothing when there is no such container.
  std::expected<std::optional<SecretBytes>, std::error_code> read(std::string_view name) const;

  // Creates or replaces the container atomically, owner-only.
  std::expected<void, std::error_code> write(std::string_view name,
                                             std::span<const std::uint8_t> bytes) const;

  // Deletes the container; false when there was none.
  std::expected<bool, std::error_code> remove(std::string_view name) const;

  // Creates the folder owner-only, or checks the existing one (a real folder
  // of this user; tightened to 0700). `write` does this itself; callers use it
  // to tell a folder that cannot be made from a key that cannot be written.
  std::expected<void, std::error_code> prepare() const;

 private:

  std::filesystem::path folder_;
};

}  // namespace platform::key_store
