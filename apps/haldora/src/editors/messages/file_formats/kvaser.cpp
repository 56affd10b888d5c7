// The Kvaser Memorator text log reader: the header line tells whether the
// frames end with a counter, the long rule starts the frames, and each frame
// line gives identifier, length and data bytes. Lines that do not look like
// frames are passed over; a frame with missing or broken data bytes stops
// the read.

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

#include "editors/messages/file_formats/file_formats.hpp"
#include "editors/messages/list_operations.hpp"

namespace haldora::editors::messages::file_formats {
namespace {

// Plain comparisons depend on no locale and accept negative char values, which std::isspace does
// not allow.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// This also takes off the carriage return that remains when a file with CRLF line ends is split at
// the line feed.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The caller's vector is cleared and filled again, so its capacity serves line after line. The
// words are views into the text.
void split_words(std::string_view text, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Blanks at the end of the text lead to a word of no length, which must not be counted.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
}

// The rule above the frames; the short one under the title is not it.
bool is_long_rule(std::string_view line) { return line.size() >= 21 && line.starts_with("===="); }

std::string_view without_plus(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  return word;
}

// A decimal number from 0 to 255 with an optional "+".
std::optional<std::uint8_t> small_decimal(std::string_view word) {
  word = without_plus(word);
  unsigned value = 0;
  // Reading into an unsigned lets 300 be seen as too large instead of wrapping to 44. Comparing
  // the end pointer refuses words with a tail, such as "8x".
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || error != std::errc{} || end != word.data() + word.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Only the form of the word matters: the number itself is dropped, as rows carry no log time.
bool is_time(std::string_view word) {
  word = without_plus(word);
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return !word.empty() && error == std::errc{} && end == word.data() + word.size();
}

struct Identifier {
  std::uint32_t value = 0;
  bool marked_extended = false;
};

std::optional<Identifier> identifier(std::string_view word) {
  Identifier id;
  // The mark can be cut off without losing a digit, since x is not hexadecimal. "123x" gives the
  // value 0x123 marked as extended, which its size alone would not show.
  if (!word.empty() && (word.back() == 'x' || word.back() == 'X')) {
    id.marked_extended = true;
    word.remove_suffix(1);
  }
  word = without_plus(word);
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), id.value, 16);
  if (word.empty() || error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return id;
}

}  // namespace

std::optional<std::uint8_t> next_data_byte(std::string_view word) {
  word = without_plus(word);
  if (word.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : word) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
    // Tested after each digit, so a long word cannot overflow the value: "100" is refused at its
    // third digit, while "00FF" passes.
    if (value > 0xFF) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::expected<Rows, std::string> import_kvaser_log(std::string_view text) {
  Rows rows;
  // At most one frame per line: room for all of them at once keeps the list
  // from being copied while it grows.
  rows.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  bool counter = false;
  bool in_frames = false;
  std::vector<std::string_view> words;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // Equality is let in so that the piece after a final line feed is still visited, as an empty
  // line. The last piece sets start to one past the size, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    // Counted before any line is skipped, so error texts give the line's number in the file,
    // starting at 1.
    ++line_number;
    if (!in_frames) {
      if (is_long_rule(line)) {
        in_frames = true;
        continue;
      }
      split_words(line, words);
      if (!words.empty() && words.front() == "Time") counter = words.back() == "Counter";
      continue;
    }
    if (line.empty() || is_long_rule(line)) continue;
    split_words(line, words);
    // Four words are the least a frame needs, and testing that first makes the indexing here and
    // of words[2] valid.
    if (words.size() < 4 || !is_time(words[0]) || !small_decimal(words[1])) continue;
    const auto id = identifier(words[2]);
    if (!id) continue;
    std::size_t dlc_at = 3;
    std::optional<std::uint8_t> dlc;
    // Words between the identifier and the length, such as letter flags, are passed over: the
    // first word that reads as a decimal from 0 to 255 is taken as the length.
    for (; dlc_at < words.size(); ++dlc_at) {
      if ((dlc = small_decimal(words[dlc_at]))) break;
    }
    // The first test asks whether a length was found, not whether it is zero; a frame of length 0
    // is kept and has no data.
    if (!dlc || *dlc > 64) continue;
    const std::size_t data_end = words.size() - (counter ? 1 : 0);
    // The comparison keeps the unsigned subtraction from wrapping when no word follows the length.
    // With a counter, "0.5 1 123 2 AA BB 7" has seven words, so data_end is 6, dlc_at is 3 and two
    // data words remain.
    const std::size_t data_words = data_end > dlc_at + 1 ? data_end - dlc_at - 1 : 0;
    if (data_words < *dlc) return std::unexpected(fmt::format("Line {}: {} data bytes expected.", line_number, *dlc));
    OutputMessage row;
    row.data.resize(*dlc);
    for (std::size_t k = 0; k < *dlc; ++k) {
      const auto byte = next_data_byte(words[dlc_at + 1 + k]);
      if (!byte) return std::unexpected(fmt::format("Line {}: invalid data byte {}.", line_number, k + 1));
      row.data[k] = *byte;
    }
    // 0x7FF is the largest 11-bit identifier, so a greater value must be extended even without the
    // mark.
    const bool extended = id->marked_extended || id->value > 0x7FF;
    // Classic CAN carries at most eight bytes, so a longer frame must be CAN FD.
    const bool fd = *dlc >= 9;
    row.can_id = id->value;
    row.dlc = *dlc;
    // Bit 0 says extended and bit 1 says FD, so an extended frame of 12 bytes becomes type 3.
    row.can_msg_type = static_cast<std::uint8_t>((fd ? 2 : 0) | (extended ? 1 : 0));
    row.period = 100;
    row.can0 = true;
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return std::unexpected(std::string("No frames found in the Kvaser log."));
  if (auto failure = check_imported_messages(rows)) return std::unexpected(std::move(*failure));
  // Linking comes after the check, so it works on rows whose data already matches their length.
  relink_messages(rows);
  return rows;
}

}  // namespace haldora::editors::messages::file_formats
