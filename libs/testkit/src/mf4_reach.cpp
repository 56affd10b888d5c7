/*
 * Checks that every block in a file image can be reached by links. One pass walks the blocks as
 * they lie end to end from offset 64 and a second follows links from the block at 64; the
 * difference between the two sets of offsets becomes a list of problem texts. An empty list means
 * no problem was found.
 */
#include "testkit/mf4_reach.hpp"

#include <cstdint>
#include <cstring>
#include <set>

namespace testkit::mf4 {

namespace {

std::uint64_t u64(std::string_view f, std::uint64_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, f.data() + at, 8);
  return v;
}

bool is_block(std::string_view f, std::uint64_t at) {
  return at % 8 == 0 && at >= 64 && at + 24 <= f.size() && f[at] == '#' && f[at + 1] == '#';
}

std::string id(std::string_view f, std::uint64_t at) { return std::string(f.substr(at, 4)); }

}  // namespace

std::vector<std::string> stray_blocks(std::string_view f) {
  std::vector<std::string> problems;
  if (f.size() < 64 + 24) return {"file shorter than its header"};

  // The blocks as they lie in the file.
  std::set<std::uint64_t> laid;
  std::uint64_t at = 64;
  while (at < f.size()) {
    // The walk stops at the first bad block, since without a valid length there is no way to find
    // where the next one starts.
    if (!is_block(f, at)) {
      problems.push_back("no block at " + std::to_string(at));
      break;
    }
    const std::uint64_t length = u64(f, at + 8);
    const std::uint64_t links = u64(f, at + 16);
    // The length must cover the 24 byte head and the link table; the second pass relies on this
    // when it reads the links of a laid block.
    if (length < 24 + 8 * links || length > f.size() - at) {
      problems.push_back(id(f, at) + " at " + std::to_string(at) + " has a bad length");
      break;
    }
    laid.insert(at);
    // Blocks start on multiples of 8, so a block at 64 with length 41 ends at 105 and the next is
    // looked for at 112.
    at = (at + length + 7) / 8 * 8;
  }

  // The blocks the links reach from the header.
  std::set<std::uint64_t> reached;
  std::vector<std::uint64_t> stack{64};
  while (!stack.empty()) {
    const std::uint64_t b = stack.back();
    stack.pop_back();
    // Skipping offsets already seen ends cycles and keeps a block with several links to it from
    // being followed twice.
    if (!reached.insert(b).second) continue;
    if (!laid.contains(b)) {
      problems.push_back("a link points at " + std::to_string(b) + ", where no block starts");
      continue;
    }
    const std::uint64_t links = u64(f, b + 16);
    for (std::uint64_t k = 0; k < links; ++k) {
      const std::uint64_t target = u64(f, b + 24 + 8 * k);
      // Zero is an unset link, not an offset.
      if (target != 0) stack.push_back(target);
    }
  }
  for (const std::uint64_t b : laid) {
    if (!reached.contains(b)) problems.push_back(id(f, b) + " at " + std::to_string(b) + " is reached by no link");
  }
  return problems;
}

}  // namespace testkit::mf4
