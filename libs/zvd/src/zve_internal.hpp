#pragma once
// Pieces of the ZVE module shared between its source files and its tests.

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zvd/blocks.hpp"

namespace zvd::zve::detail {

// Turns off PKCS#1 v1.5 implicit rejection on a decryption context where the
// provider offers the setting; false when setting it failed.
bool disable_implicit_rejection(EVP_PKEY_CTX* ctx);

// What the recovered-configuration check needs to know of one decoded block.
struct BlockSummary {
  std::size_t length = 0;  // bytes the block occupies
  std::uint16_t kind = 0;
  bool guid_set = false;       // a GUID property of the GUID kind, not all zero
  bool precision_set = false;  // TimeStampPrecision present, numeric and not zero
};

// The summary of a decoded block.
BlockSummary summary_of(const blocks::ConfigBlock& block);

// Decodes the block at the start of `bytes`; nothing when there is no block
// there or it fails to decode.
std::optional<BlockSummary> summarize_block(std::span<const std::uint8_t> bytes);

// The check made on the data of a log whose header was in sector 1: a
// configuration length, blocks that fill it exactly, and a configuration
// block with a GUID and a time-stamp precision first.
bool recovered_config_valid(std::span<const std::uint8_t> data);

}  // namespace zvd::zve::detail
