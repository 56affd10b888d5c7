#pragma once
// The DBC line patterns: compiled once per process on first use and then
// shared read-only by every thread. Each search is bounded by a match limit
// of one million backtracking steps, so a pathological line fails quickly
// instead of running for hours.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace dbc::regex {

enum class PatternId {
  Message,
  Signal,
  ValueType,
  ValueTable,
  ValueTableRef,
  ValueText,
  ValueLine,
  ValuePairs,
  ValuePair,
  EnvVar,
  // SG_ lines in forms some writers produce that the signal pattern does not
  // read: white space inside the scaling and range brackets, no receivers.
  SignalLenient,
};

// One successful search: the captured groups, numbered from 1.
class Match {
 public:
  // Group 0 is the whole match; an unset group is empty.
  std::string_view group(int n) const;
  std::size_t start(int n) const;
  std::size_t end(int n) const;

 private:
  friend std::expected<std::optional<Match>, std::string> search(PatternId, std::string_view, std::size_t);
  static constexpr int kMaxGroups = 16;
  std::string_view subject_;
  std::size_t bounds_[2 * kMaxGroups] = {};
  int count_ = 0;
};

// Leftmost match at or after `from`, none, or the engine's reason for giving
// up (match limit reached).
std::expected<std::optional<Match>, std::string> search(PatternId id, std::string_view subject,
                                                        std::size_t from = 0);

// The source text of a pattern.
std::string_view pattern_text(PatternId id);

// The failure text for an engine that gave up.
std::string regex_failure(const std::string& reason);

}  // namespace dbc::regex
