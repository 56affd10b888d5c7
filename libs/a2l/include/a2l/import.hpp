#pragma once
// The whole import of one A2L file: the file parser's tree, the items and
// conversions of every module, the XCP and CCP connections of the IF_DATA
// blocks, and a log of what was skipped or simplified. A parser fault inside
// one direct child block of a MODULE does not end the import: the repair
// loop blanks that block (keeping every line feed, so later line numbers
// hold) and parses again, at most kMaxRepairPasses times.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "a2l/import/items.hpp"
#include "a2l/import/tree.hpp"
#include "a2l/parser/parse.hpp"
#include "grobuf/records/a2l.hpp"

namespace a2l::import {

using grobuf::records::XcpSettings;

inline constexpr int kMaxRepairPasses = 100;

// The result of one import.
struct A2lImport {
  std::string Module;  // the first MODULE's name; empty without one
  std::vector<A2lItem> Measurements;
  std::vector<A2lItem> Characteristics;
  CompuMethodMap CompuMethods;
  MessageLog ErrorLog;
  std::vector<XcpSettings> XcpSettingsList;  // XCP first, then CCP; never empty

  // The module record a project stores, field for field.
  grobuf::records::A2lModule to_module() &&;
};

// The failure of an import.
class A2lImportError {
 public:
  // The parser's own failure: a fault in the text, or its load failing.
  using ParserFailure = std::variant<parser::ParserError, parser::LoadError>;
  struct Io {
    std::string message;  // the system's error text
  };
  struct IncludeNeedsPath {};

  A2lImportError(ParserFailure failure) : value_(std::move(failure)) {}  // NOLINT: implicit on purpose
  A2lImportError(parser::ParserError error) : value_(ParserFailure(std::move(error))) {}  // NOLINT
  A2lImportError(Io io) : value_(std::move(io)) {}                                       // NOLINT
  A2lImportError(IncludeNeedsPath n) : value_(n) {}                                      // NOLINT

  bool is_a2l() const { return std::holds_alternative<ParserFailure>(value_); }
  bool is_io() const { return std::holds_alternative<Io>(value_); }
  bool is_include_needs_path() const { return std::holds_alternative<IncludeNeedsPath>(value_); }
  // The parser error carried, when it is one.
  const parser::ParserError* parser_error() const;

  // "Parser error: ..." (the parser's own text), "I/O error: {}", or the
  // request to import an /include file through its path.
  std::string text() const;

 private:
  std::variant<ParserFailure, Io, IncludeNeedsPath> value_;
};

// Reads, parses (repairing a file without /include), and builds the import.
std::expected<A2lImport, A2lImportError> import_file(const std::filesystem::path& path);

// The first ":{digits}: " of an error text whose digits fit 32 bits.
std::optional<std::uint32_t> fault_line(std::string_view error_text);

// Repairs `text` in place after `first` failed to parse it: each pass blanks
// the direct child of a MODULE that holds the fault's line, logs "skipped
// {keyword} {name} (lines {first}-{last}): {error}" as an Error and parses
// again without a file name.
std::expected<parser::Parsed, A2lImportError> parse_with_recovery(std::string& text, parser::ParserError first,
                                                                  MessageLog& log);

// The import of parsed modules; `merged_text` is the tree written back as
// one text, read again for the IF_DATA blocks. The log becomes ErrorLog.
A2lImport build_import(const std::vector<parser::Module>& modules, std::string_view merged_text, MessageLog log);

}  // namespace a2l::import
