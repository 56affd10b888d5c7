#pragma once
// The A2L file parser over the block tree: the typed readers of what the
// import takes from each MODULE (MOD_COMMON, COMPU_VTAB, COMPU_METHOD,
// MEASUREMENT, CHARACTERISTIC, RECORD_LAYOUT). Every other block, A2ML and
// IF_DATA included, is passed over by its balance. A missing or malformed
// field of a read block is a parser error with the fault's line; an unknown
// keyword inside a read block is a diagnostic and the parse goes on.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "a2l/parser/blocks.hpp"
#include "a2l/parser/module.hpp"

namespace a2l::parser {

// A finding that does not stop the parse, shown as "{file}:{line}: {description}".
struct Diagnostic {
  std::string file;
  std::uint32_t line = 0;
  std::string description;
  std::string text() const { return file + ":" + std::to_string(line) + ": " + description; }
};

struct Parsed {
  std::string text;  // the parsed text, with includes merged: the written form
  std::vector<Module> modules;
  std::vector<Diagnostic> diagnostics;  // in text order
};

// The modules of a block tree (under PROJECT, or at the top level).
std::expected<Parsed, ParserError> read_modules(const BlockTree& tree, std::string_view file_name);

// Parses a text. With a file name, /include directives are merged first,
// resolved against that file; with an empty one an /include is an error.
std::expected<Parsed, ParserError> parse(std::string_view text, const std::filesystem::path& file);

}  // namespace a2l::parser
