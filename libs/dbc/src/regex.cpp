#define PCRE2_CODE_UNIT_WIDTH 8
#include "regex.hpp"

#include <pcre2.h>

#include <array>
#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace dbc::regex {

namespace {

constexpr std::uint32_t kMatchLimit = 1'000'000;

// A signed or unsigned decimal number, as the signal and environment-variable
// lines write their scalings and limits.
#define NUMBER_CLASS R"re([\d\+\-eE.]+)re"
// One value with its description: the number (without exponent) in group 1,
// the unused exponent digits in group 2, the text between quotes in group 3.
#define VALUE_PAIR_FRAGMENT R"re(\s*([+-]?(?=\.\d|\d)(?:\d+)?(?:\.?\d*))(?:[Ee]([+-]?\d+))?\s+"([^"]*)")re"

constexpr std::array<const char*, 11> kPatterns = {
    // Message
    R"re(BO_ (\d+)\s+([A-Za-z0-9()_]+)\s*:\s*(\d+)\s+(\w+))re",
    // Signal
    R"re(\s*SG_\s+([A-Za-z0-9()_]+)\s*([Mm\d]*)\s*:\s*(\d+)\s*\|\s*(\d+)@([01])([+-])\s*\(()re" NUMBER_CLASS
    ")," "(" NUMBER_CLASS R"re()\)\s+\[()re" NUMBER_CLASS R"re()\|()re" NUMBER_CLASS R"re()\]\s*"(.*)"\s+([\w\s,]+))re",
    // ValueType
    R"re(\s*SIG_VALTYPE_\s+(\d+)\s*([A-Za-z0-9()_]+)\s*:\s*(\d+))re",
    // ValueTable
    R"re(VAL_TABLE_\s+(\w+)(.*)\s*;)re",
    // ValueTableRef
    R"re(VAL_\s+(\d+)\s+(\w+)\s+(\w+)\s*;)re",
    // ValueText
    R"re(VAL_\s+\d+\s+\w+\s*(.*)\s*;)re",
    // ValueLine
    R"re(VAL_\s+(\d+)\s+(\w+)((\s+([+-]?(?=\.\d|\d)(?:\d+)?(?:\.?\d*))(?:[Ee]([+-]?\d+))?\s+"([^"]*)")+)\s*;)re",
    // ValuePairs
    "(?:" VALUE_PAIR_FRAGMENT ")+",
    // ValuePair
    "^" VALUE_PAIR_FRAGMENT,
    // EnvVar
    R"re(EV_\s+([\w]+)\s*(\d+)\s+()re" NUMBER_CLASS R"re()\s+()re" NUMBER_CLASS R"re()\s+"(.*)"\s+()re" NUMBER_CLASS
    R"re()\s+(\d+)\s+([\w]+)\s+([\w\s,]+))re",
    // SignalLenient: the groups of Signal; anchored at the end so that only a
    // whole signal statement is read.
    R"re(\s*SG_\s+([A-Za-z0-9()_]+)\s*([Mm\d]*)\s*:\s*(\d+)\s*\|\s*(\d+)@([01])([+-])\s*\(\s*()re" NUMBER_CLASS
    R"re()\s*,\s*()re" NUMBER_CLASS R"re()\s*\)\s*\[\s*()re" NUMBER_CLASS R"re()\s*\|\s*()re" NUMBER_CLASS
    R"re()\s*\]\s*"(.*)"(?:\s+([\w\s,]*))?\s*$)re",
};

// The groups of the patterns above, with capture parentheses, are fixed;
// a pattern with more than Match can hold would be a programming error.
struct Compiled {
  std::array<pcre2_code*, kPatterns.size()> codes{};
  pcre2_match_context* context = nullptr;
};

// Long value-description lines (thousands of pairs in diagnostic tables)
// need far more than the engine's default 32 KiB of JIT stack or 20 MiB of
// backtracking memory. The stack is per thread: a JIT stack must not be
// used by two searches at once. Address space is reserved up to the maximum
// and only touched as a search needs it.
constexpr std::size_t kJitStackStart = 64 * 1024;
constexpr std::size_t kJitStackMax = 256 * 1024 * 1024;
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;

struct JitStackDeleter {
  void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
};

pcre2_jit_stack* thread_jit_stack(void*) {
  thread_local std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack(
      pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
  // Without a stack of its own the engine falls back to its small default
  // one and reports the limit as a failure.
  return stack.get();
}

const Compiled& compiled() {
  static const Compiled c = [] {
    Compiled out;
    out.context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(out.context, kMatchLimit);
    pcre2_set_heap_limit(out.context, kHeapLimitKiB);
    pcre2_jit_stack_assign(out.context, thread_jit_stack, nullptr);
    for (std::size_t i = 0; i < kPatterns.size(); ++i) {
      int err = 0;
      PCRE2_SIZE offset = 0;
      out.codes[i] = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPatterns[i]), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
      // The fixed patterns always compile; should the engine fail anyway (no
      // memory), the code stays null and every search with it returns the
      // engine's error rather than ending the process.
      if (out.codes[i] == nullptr) continue;
      // Without JIT support the interpreter serves, with the same limit.
      pcre2_jit_compile(out.codes[i], PCRE2_JIT_COMPLETE);
    }
    return out;
  }();
  return c;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};

pcre2_match_data* thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create(16, nullptr));
  return md.get();
}

}  // namespace

std::string_view Match::group(int n) const {
  if (n < 0 || n >= count_ || bounds_[2 * n] == PCRE2_UNSET) return {};
  return subject_.substr(bounds_[2 * n], bounds_[2 * n + 1] - bounds_[2 * n]);
}

std::size_t Match::start(int n) const { return bounds_[2 * n]; }
std::size_t Match::end(int n) const { return bounds_[2 * n + 1]; }

std::expected<std::optional<Match>, std::string> search(PatternId id, std::string_view subject, std::size_t from) {
  const auto& c = compiled();
  auto* md = thread_match_data();
  int rc = pcre2_match(c.codes[static_cast<std::size_t>(id)], reinterpret_cast<PCRE2_SPTR>(subject.data()),
                       subject.size(), from, 0, md, c.context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<Match>();
  if (rc < 0) {
    std::array<PCRE2_UCHAR, 256> buf{};
    int n = pcre2_get_error_message(rc, buf.data(), buf.size());
    if (n < 0) return std::unexpected(fmt::format("engine error {}", rc));
    return std::unexpected(std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n)));
  }
  Match m;
  m.subject_ = subject;
  // rc == 0 means the vector was too small; the patterns never need more.
  m.count_ = rc == 0 ? Match::kMaxGroups : std::min(rc, Match::kMaxGroups);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  std::uint32_t pairs = pcre2_get_ovector_count(md);
  for (int i = 0; i < Match::kMaxGroups && static_cast<std::uint32_t>(i) < pairs; ++i) {
    m.bounds_[2 * i] = ov[2 * i];
    m.bounds_[2 * i + 1] = ov[2 * i + 1];
  }
  // Groups past the highest one set are unset, whatever the vector holds.
  for (int i = m.count_; i < Match::kMaxGroups; ++i) m.bounds_[2 * i] = PCRE2_UNSET;
  return std::optional<Match>(m);
}

std::string_view pattern_text(PatternId id) { return kPatterns[static_cast<std::size_t>(id)]; }

std::string regex_failure(const std::string& reason) { return "Error executing regex: " + reason; }

}  // namespace dbc::regex
