/*
 * Works on MDF4 blocks kept in one vector, where a link holds both the index of its target and the
 * file position that target had when the link was set. Helpers set and follow links by index, and
 * two writers put blocks at the positions stored in them. Neither writer updates links, so after a
 * block moves, refresh_links has to run on the blocks pointing at it before they are written.
 */
#include "mdf4/io/mdf.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "fatal.hpp"

namespace mdf4::io::mdf {

Mdf4Block& block_at(std::vector<Mdf4Block>& blocks, std::size_t index) {
  if (index >= blocks.size()) detail::fatal("block index outside the tree");
  return blocks[index];
}

const Mdf4Block& block_at(const std::vector<Mdf4Block>& blocks, std::size_t index) {
  if (index >= blocks.size()) detail::fatal("block index outside the tree");
  return blocks[index];
}

void wrong_kind(const char* what) { detail::fatal(what); }

// Copies the target's present position into the link; an empty target resets the slot to a default
// link. A slot past the end grows the list, so slot 3 on a block with one link leaves four, with 1
// and 2 default.
void set_link(std::vector<Mdf4Block>& blocks, std::size_t block, std::size_t slot,
              std::optional<std::size_t> target) {
  BlockLink link;
  if (target) link = {*target, block_at(blocks, *target).position};
  auto& links = block_at(blocks, block).links;
  if (links.size() <= slot) links.resize(slot + 1);
  links[slot] = link;
}

std::vector<std::size_t> chain(const std::vector<Mdf4Block>& blocks, const BlockLink& start) {
  std::vector<std::size_t> out;
  std::unordered_set<std::size_t> seen;
  std::optional<std::size_t> next = start.target;
  while (next) {
    const auto& b = block_at(blocks, *next);
    // Ends a loop of blocks: A to B to A yields A, B.
    if (!seen.insert(*next).second) break;
    out.push_back(*next);
    if (b.links.empty()) break;
    next = b.links[0].target;
  }
  return out;
}

std::optional<blocks::BlockKind> kind_of(const std::vector<Mdf4Block>& blocks, std::size_t index) {
  return block_at(blocks, index).kind();
}

std::expected<void, IoError> write_block(CancellableWriter& out, std::vector<Mdf4Block>& blocks,
                                         std::size_t index) {
  if (out.cancelled()) return std::unexpected(IoError::cancelled());
  if (auto r = out.flush(); !r) return r;
  auto& b = block_at(blocks, index);
  if (auto r = out.seek(static_cast<std::int64_t>(b.position), fenwyr_files::export_::SeekFrom::Start); !r)
    return std::unexpected(r.error());
  auto head = blocks::head_bytes(b);
  if (auto r = out.write_all(head); !r) return r;
  return out.write_all(blocks::tail_bytes(b));
}

std::vector<std::size_t> reached(const std::vector<Mdf4Block>& blocks, std::span<const std::size_t> roots) {
  std::vector<bool> seen(blocks.size(), false);
  std::vector<std::size_t> stack(roots.begin(), roots.end());
  std::vector<std::size_t> out;
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    const auto& b = block_at(blocks, i);
    // A block can be pushed by several parents before its first visit, so it is tested again when
    // popped.
    if (seen[i]) continue;
    seen[i] = true;
    out.push_back(i);
    for (const auto& link : b.links) {
      if (link.target && !seen[*link.target]) stack.push_back(*link.target);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void refresh_links(std::vector<Mdf4Block>& blocks, std::size_t index) {
  for (auto& link : block_at(blocks, index).links) {
    if (link.target) link.position = block_at(blocks, *link.target).position;
  }
}

std::expected<void, IoError> write_blocks(CancellableWriter& out, std::vector<Mdf4Block>& blocks,
                                          std::vector<std::size_t> indices) {
  // Checks the indices up front, because the sort and the loop below use plain indexing.
  for (auto i : indices) block_at(blocks, i);
  std::sort(indices.begin(), indices.end(),
            [&](std::size_t a, std::size_t b) { return blocks[a].position < blocks[b].position; });
  static constexpr std::array<std::uint8_t, 8> kZeros{};
  std::optional<std::uint64_t> end;  // file position after the last block written
  for (auto i : indices) {
    if (out.cancelled()) return std::unexpected(IoError::cancelled());
    auto& b = blocks[i];
    // A gap under eight bytes is filled with zeros so that output runs on without a seek: a block
    // ending at 41 followed by one at 48 gets seven. The first block, a larger gap or a position
    // before the end goes through seek instead.
    if (end && b.position >= *end && b.position - *end < kZeros.size()) {
      if (auto r = out.write_all(std::span(kZeros).first(b.position - *end)); !r) return r;
    } else if (auto r = out.seek(static_cast<std::int64_t>(b.position), fenwyr_files::export_::SeekFrom::Start);
               !r) {
      return std::unexpected(r.error());
    }
    auto head = blocks::head_bytes(b);
    if (auto r = out.write_all(head); !r) return r;
    if (auto r = out.write_all(blocks::tail_bytes(b)); !r) return r;
    end = b.position + b.length;
  }
  return {};
}

}  // namespace mdf4::io::mdf
