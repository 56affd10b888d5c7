#include "mdf4/io/mdf.hpp"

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

}  // namespace mdf4::io::mdf
