#pragma once
// The block tree: blocks held in one list and referred to by index, the
// links between them, and the writing of one block at its file position.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "fenwyr_files/export/cancel.hpp"
#include "mdf4/blocks.hpp"

namespace mdf4::io::mdf {

using blocks::BlockLink;
using blocks::Mdf4Block;
using fenwyr_files::export_::CancellableWriter;
using fenwyr_files::export_::IoError;

// The block at `index`; an index outside the tree is a broken invariant.
Mdf4Block& block_at(std::vector<Mdf4Block>& blocks, std::size_t index);
const Mdf4Block& block_at(const std::vector<Mdf4Block>& blocks, std::size_t index);

// The fixed fields of the block at `index` as kind T; another kind is a
// broken invariant named by `what`.
[[noreturn]] void wrong_kind(const char* what);
template <class T>
T& fixed(std::vector<Mdf4Block>& blocks, std::size_t index, const char* what) {
  auto* d = std::get_if<T>(&block_at(blocks, index).data);
  if (!d) wrong_kind(what);
  return *d;
}
template <class T>
const T& fixed(const std::vector<Mdf4Block>& blocks, std::size_t index, const char* what) {
  const auto* d = std::get_if<T>(&block_at(blocks, index).data);
  if (!d) wrong_kind(what);
  return *d;
}

// Sets link `slot` of `block` (growing its link list with nil links as
// needed). A target link caches the target's current position.
void set_link(std::vector<Mdf4Block>& blocks, std::size_t block, std::size_t slot,
              std::optional<std::size_t> target);

// The blocks reached from `start` by following link 0; stops at a block
// without links, at a nil link, or before a block already listed.
std::vector<std::size_t> chain(const std::vector<Mdf4Block>& blocks, const BlockLink& start);

// The kind of the block at `index` read from its identifier.
std::optional<blocks::BlockKind> kind_of(const std::vector<Mdf4Block>& blocks, std::size_t index);

// Writes one block at its position: refuses when the export is cancelled,
// flushes the output, seeks, and writes the serialised block.
std::expected<void, IoError> write_block(CancellableWriter& out, std::vector<Mdf4Block>& blocks,
                                         std::size_t index);

// Every block reached from `roots` (included) through any of the links,
// each once, in index order.
std::vector<std::size_t> reached(const std::vector<Mdf4Block>& blocks, std::span<const std::size_t> roots);

// Gives every link of the block the position its target has now.
void refresh_links(std::vector<Mdf4Block>& blocks, std::size_t index);

// Writes the blocks at their positions in file order: blocks that follow
// one another go out in one stream (zero bytes up to each 8-aligned
// position) without a seek each.
std::expected<void, IoError> write_blocks(CancellableWriter& out, std::vector<Mdf4Block>& blocks,
                                          std::vector<std::size_t> indices);

}  // namespace mdf4::io::mdf
