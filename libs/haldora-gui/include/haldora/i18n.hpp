#pragma once
// Translation of UI texts. The code is written with English texts and shows
// them through `tr`, which gives the Chinese text of the built-in catalog
// when the calling thread's language is Chinese. The language is held per
// thread: every thread starts in English, the GUI thread follows the
// language setting for the time of each frame.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace haldora::i18n {

enum class UiLanguage : std::uint8_t { English = 0, Chinese = 1 };

// The Chinese text of `english` when this thread's language is Chinese and
// the catalog holds the text; otherwise `english` itself (the same
// characters, not a copy). Allocates nothing. Returned Chinese texts live
// until the process ends and are followed by a zero byte, so the `const
// char*` form can be handed to the toolkit directly.
const char* tr(const char* english) noexcept;
std::string_view tr(std::string_view english) noexcept;

UiLanguage current_language() noexcept;
void set_language(UiLanguage language) noexcept;

// Sets this thread's language for the guard's lifetime and puts the previous
// one back when the scope ends, also when it is left by an exception.
class LanguageGuard {
 public:
  explicit LanguageGuard(UiLanguage language) noexcept : previous_(current_language()) {
    set_language(language);
  }
  ~LanguageGuard() { set_language(previous_); }
  LanguageGuard(const LanguageGuard&) = delete;
  LanguageGuard& operator=(const LanguageGuard&) = delete;

 private:
  UiLanguage previous_;
};

// The language setting as stored in the settings: exactly "zh-CN" is
// Chinese, any other text (or none) English.
UiLanguage language_from_setting(std::string_view stored) noexcept;
std::string_view language_setting(UiLanguage language) noexcept;

// The catalog parsed into one ordered table: English keys in byte-wise order
// (a text sorts before every longer text that begins with it), each with its
// Chinese text. Texts live in one buffer owned by the table.
class TranslationTable {
 public:
  struct Entry {
    std::string_view english;
    std::string_view chinese;  // followed by a zero byte
  };

  // Reads a catalog: one JSON object whose members are all texts, nothing
  // but white space after it. A repeated name replaces the earlier value.
  // The error names what the parser found.
  static std::expected<TranslationTable, std::string> parse(std::string_view json);

  // The Chinese text of exactly `english` (byte for byte), or nullptr.
  const char* find(std::string_view english) const noexcept;
  const Entry* find_entry(std::string_view english) const noexcept;

  std::size_t size() const noexcept { return entries_.size(); }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::string texts_;
  std::vector<Entry> entries_;
};

// The catalog text built into the program.
std::string_view catalog_text() noexcept;

// The process-wide table of the built-in catalog, built on first use; the
// program stops when the built-in catalog does not parse.
const TranslationTable& translation_table();

namespace detail {
// How many times the process-wide table has been built (0 or 1).
std::size_t table_builds() noexcept;
// Parses `json` as the built-in catalog would be: a fault stops the program
// with "validated translation catalog" and the parser's error.
TranslationTable parse_catalog_or_stop(std::string_view json);
}  // namespace detail

}  // namespace haldora::i18n
