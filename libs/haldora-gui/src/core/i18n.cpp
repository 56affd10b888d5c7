/*
 * Translates English interface texts to Chinese by looking them up in a JSON catalog built into
 * the program. On the first lookup in Chinese, the catalog is parsed through a SAX reader into one
 * block of text plus a sorted list of views, and that table then serves all threads unchanged. The
 * language is held per thread, so each thread that shows Chinese text must set it for itself. A
 * text with no entry comes back in English.
 */
#include "haldora/i18n.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

// Written by the build from data/translations.json.
extern const unsigned char haldora_translation_catalog[];
extern const std::size_t haldora_translation_catalog_size;

namespace haldora::i18n {
namespace {

// Constant-initialised, so reading it on a new thread allocates nothing.
thread_local UiLanguage t_language = UiLanguage::English;

// Collects the members of the one catalog object. Any other shape (an array,
// a nested value, a number) stops the parse with a message.
class CatalogReader : public nlohmann::json::json_sax_t {
 public:
  // Offsets stay right if the string grows during the parse and moves its buffer; views are made
  // from them only after it.
  struct Member {
    std::size_t key_offset, key_size, value_offset, value_size;
  };

  explicit CatalogReader(std::string& texts) : texts_(texts) {}

  std::vector<Member> members;
  std::string error;

  bool start_object(std::size_t) override {
    // Depth 0 is the outer level, so the first object passes and makes it 1; an object inside it
    // is refused.
    if (depth_++ != 0) return fail("a member value is an object, not a text");
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    pending_key_offset_ = append(name);
    pending_key_size_ = name.size();
    return true;
  }
  bool string(string_t& value) override {
    // A bare text is valid JSON too and arrives here with depth 0, before any key.
    if (depth_ != 1) return fail("the catalog is a text, not an object");
    const std::size_t offset = append(value);
    members.push_back({pending_key_offset_, pending_key_size_, offset, value.size()});
    return true;
  }
  bool null() override { return not_text("null"); }
  bool boolean(bool) override { return not_text("a boolean"); }
  bool number_integer(number_integer_t) override { return not_text("a number"); }
  bool number_unsigned(number_unsigned_t) override { return not_text("a number"); }
  bool number_float(number_float_t, const string_t&) override { return not_text("a number"); }
  bool binary(binary_t&) override { return not_text("binary data"); }
  bool start_array(std::size_t) override { return not_text("an array"); }
  // Not reached: start_array has already stopped the parse.
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool not_text(const char* what) {
    return fail(depth_ == 0 ? std::string("the catalog is ") + what + ", not an object"
                            : std::string("a member value is ") + what + ", not a text");
  }
  // Each text is stored with a zero byte after it.
  std::size_t append(const std::string& text) {
    const std::size_t offset = texts_.size();
    texts_ += text;
    // Lets find hand out a plain C string without copying. The recorded sizes leave this byte out,
    // so views end before it.
    texts_.push_back('\0');
    return offset;
  }

  std::string& texts_;
  int depth_ = 0;
  std::size_t pending_key_offset_ = 0;
  std::size_t pending_key_size_ = 0;
};

// The binary search in find_entry compares the same way; a different order here would make it miss
// entries.
bool key_less(const TranslationTable::Entry& a, const TranslationTable::Entry& b) {
  return a.english < b.english;  // char_traits<char> compares bytes unsigned
}

std::once_flag g_table_once;
const TranslationTable* g_table = nullptr;
std::atomic<std::size_t> g_table_builds{0};

}  // namespace

std::expected<TranslationTable, std::string> TranslationTable::parse(std::string_view json) {
  TranslationTable table;
  table.texts_.reserve(json.size());
  CatalogReader reader(table.texts_);
  bool ok = false;
  try {
    // Strict mode also refuses further text after the closing brace.
    ok = nlohmann::json::sax_parse(json.begin(), json.end(), &reader,
                                   nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& e) {
    reader.error = e.what();
  }
  if (!ok) return std::unexpected(reader.error.empty() ? std::string("not a JSON object") : reader.error);

  table.entries_.reserve(reader.members.size());
  for (const auto& m : reader.members) {
    table.entries_.push_back({std::string_view(table.texts_).substr(m.key_offset, m.key_size),
                              std::string_view(table.texts_).substr(m.value_offset, m.value_size)});
  }
  // A repeated name replaces the earlier value: keep the last of each run of
  // equal keys, which a stable sort leaves in text order.
  std::ranges::stable_sort(table.entries_, key_less);
  std::vector<Entry> unique;
  unique.reserve(table.entries_.size());
  for (const auto& e : table.entries_) {
    // If a key comes first with x and later with y, the sorted run is x, y, and the one entry left
    // holds y.
    if (!unique.empty() && unique.back().english == e.english) {
      unique.back() = e;
    } else {
      unique.push_back(e);
    }
  }
  table.entries_ = std::move(unique);
  return table;
}

// The lookup is exact: case, spaces and punctuation must match the catalog's key byte for byte.
const TranslationTable::Entry* TranslationTable::find_entry(std::string_view english) const noexcept {
  const auto it = std::ranges::lower_bound(entries_, english, std::less<>{}, &Entry::english);
  if (it == entries_.end() || it->english != english) return nullptr;
  return &*it;
}

const char* TranslationTable::find(std::string_view english) const noexcept {
  const Entry* entry = find_entry(english);
  return entry != nullptr ? entry->chinese.data() : nullptr;
}

std::string_view catalog_text() noexcept {
  return {reinterpret_cast<const char*>(haldora_translation_catalog), haldora_translation_catalog_size};
}

namespace detail {

// Stops the process on a bad catalog, so translation_table has no error to pass to its callers.
TranslationTable parse_catalog_or_stop(std::string_view json) {
  auto table = TranslationTable::parse(json);
  if (!table) {
    std::fprintf(stderr, "validated translation catalog: %s\n", table.error().c_str());
    std::abort();
  }
  return std::move(*table);
}

std::size_t table_builds() noexcept { return g_table_builds.load(); }

}  // namespace detail

const TranslationTable& translation_table() {
  // Simultaneous first callers wait here for the one build; later reads need no lock because the
  // table does not change.
  std::call_once(g_table_once, [] {
    // Lives until the process ends: texts handed out stay valid for the run.
    g_table = new TranslationTable(detail::parse_catalog_or_stop(catalog_text()));
    g_table_builds.fetch_add(1);
  });
  return *g_table;
}

// Returns either the caller's own pointer or one into the table, which lives as long as the
// process. While the thread's language is English, the table is not even built.
const char* tr(const char* english) noexcept {
  if (t_language != UiLanguage::Chinese) return english;
  const char* chinese = translation_table().find(english);
  return chinese != nullptr ? chinese : english;
}

std::string_view tr(std::string_view english) noexcept {
  if (t_language != UiLanguage::Chinese) return english;
  const auto* entry = translation_table().find_entry(english);
  return entry != nullptr ? entry->chinese : english;
}

UiLanguage current_language() noexcept { return t_language; }

// Changes the calling thread only; a new thread starts in English whatever its creator uses.
void set_language(UiLanguage language) noexcept { t_language = language; }

// Only the exact text zh-CN selects Chinese; zh or an unknown setting means English. It reads back
// what language_setting writes.
UiLanguage language_from_setting(std::string_view stored) noexcept {
  return stored == "zh-CN" ? UiLanguage::Chinese : UiLanguage::English;
}

std::string_view language_setting(UiLanguage language) noexcept {
  return language == UiLanguage::Chinese ? "zh-CN" : "en";
}

}  // namespace haldora::i18n
