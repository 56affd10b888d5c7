// The import pipeline of one A2L file and its repair loop.
#include "a2l/import.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <utility>

#include "fenwyr_core/common.hpp"
#include "tree/text.hpp"

namespace a2l::import {

namespace {

using tree::equals_ignore_case;
using tree::next_token;
using tree::Token;
using tree::TokenKind;

ImportMessage message(std::string text, grobuf::records::ErrorType type) {
  return ImportMessage{std::move(text), type};
}

std::string fold(std::string_view keyword) {
  std::string out(keyword);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The open blocks of the scan. Each keyword's places on the stack are kept
// by folded name, so closing a block finds its entry without walking the
// stack, however many unmatched keywords a hostile file stacks up.
class OpenBlocks {
 public:
  void push(std::string_view keyword) {
    std::string key = fold(keyword);
    places_[key].push_back(stack_.size());
    stack_.push_back(std::move(key));
  }
  // Closes the topmost entry named `keyword` and every entry above it;
  // false when none is open.
  bool close(std::string_view keyword) {
    const auto it = places_.find(fold(keyword));
    if (it == places_.end() || it->second.empty()) return false;
    const std::size_t at = it->second.back();
    while (stack_.size() > at) {
      auto& places = places_[stack_.back()];
      places.pop_back();
      stack_.pop_back();
    }
    return true;
  }
  bool top_is_module() const { return !stack_.empty() && stack_.back() == "MODULE"; }

 private:
  std::vector<std::string> stack_;
  std::unordered_map<std::string, std::vector<std::size_t>> places_;
};

struct BrokenBlock {
  std::string keyword;  // as written
  std::string name;
  std::size_t begin = 0;  // offset of its /begin
  std::size_t end = 0;    // offset after the keyword of its /end
  std::uint32_t first_line = 0;
  std::uint32_t last_line = 0;
};

// The direct child of a MODULE whose lines hold `line`; none when the fault
// lies outside every such child or the text ends first.
std::optional<BrokenBlock> find_broken_block(std::string_view text, std::uint32_t line) {
  OpenBlocks open;
  parser::LineCounter lines(text);
  std::optional<BrokenBlock> candidate;
  std::size_t pos = 0;
  for (;;) {
    const Token tok = next_token(text, pos);
    if (tok.kind == TokenKind::End) return std::nullopt;
    if (tok.kind != TokenKind::Bare) continue;
    if (equals_ignore_case(tok.raw, "/begin")) {
      const Token keyword = next_token(text, pos);
      if (keyword.kind == TokenKind::End) return std::nullopt;
      if (keyword.kind != TokenKind::Bare) continue;
      if (open.top_is_module()) {
        const Token name = next_token(text, pos);
        candidate = BrokenBlock{std::string(keyword.raw), std::string(name.text()), tok.offset, 0,
                                lines.at(tok.offset), 0};
      }
      open.push(keyword.raw);
    } else if (equals_ignore_case(tok.raw, "/end")) {
      const Token keyword = next_token(text, pos);
      if (keyword.kind == TokenKind::End) return std::nullopt;
      if (keyword.kind != TokenKind::Bare || !open.close(keyword.raw) || !open.top_is_module()) continue;
      if (!candidate) continue;
      if (line < candidate->first_line) return std::nullopt;
      const std::size_t end = keyword.offset + keyword.raw.size();
      const std::uint32_t last = lines.at(end);
      if (last < line) {
        candidate.reset();
        continue;
      }
      candidate->end = end;
      candidate->last_line = last;
      return candidate;
    }
  }
}

// Every character of [begin, end) becomes one blank, line feeds stay; the
// text closes up behind the characters that took several bytes.
void blank(std::string& text, std::size_t begin, std::size_t end) {
  std::size_t out = begin;
  for (std::size_t i = begin; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      text[out++] = '\n';
    } else if ((byte & 0xC0) != 0x80) {
      text[out++] = ' ';
    }
  }
  text.erase(out, end - out);
}

// False only when no "/include" is written anywhere, in any letter case: a
// quick look that spares the tokenizer pass of most files.
bool may_include(std::string_view text) {
  constexpr std::string_view kInclude = "/include";
  for (std::size_t at = text.find('/'); at != std::string_view::npos; at = text.find('/', at + 1)) {
    if (equals_ignore_case(text.substr(at, kInclude.size()), kInclude)) return true;
  }
  return false;
}

// The parse of a text without includes, naming `file` in its faults and
// findings as a parse through the file would: with nothing to merge, every
// line is the file's own.
std::expected<parser::Parsed, parser::ParserError> parse_alone(std::string_view text,
                                                               const std::filesystem::path& file) {
  const std::string name = file.string();
  auto parsed = parser::parse(text, {});
  if (!parsed) {
    parsed.error().file = name;
    return parsed;
  }
  for (parser::Diagnostic& d : parsed->diagnostics) d.file = name;
  return parsed;
}

}  // namespace

grobuf::records::A2lModule A2lImport::to_module() && {
  grobuf::records::A2lModule m;
  m.Name = std::move(Module);
  m.Measurements = std::move(Measurements);
  m.Characteristics = std::move(Characteristics);
  m.CompuMethods = std::move(CompuMethods);
  m.ErrorLog = std::move(ErrorLog);
  m.XcpSettingsList = std::move(XcpSettingsList);
  return m;
}

const parser::ParserError* A2lImportError::parser_error() const {
  const auto* failure = std::get_if<ParserFailure>(&value_);
  return failure ? std::get_if<parser::ParserError>(failure) : nullptr;
}

std::string A2lImportError::text() const {
  if (const auto* failure = std::get_if<ParserFailure>(&value_)) {
    return std::visit([](const auto& e) { return e.text(); }, *failure);
  }
  if (const auto* io = std::get_if<Io>(&value_)) return "I/O error: " + io->message;
  return "A2L /include requires a source-file path; import the file so relative includes can be resolved";
}

std::optional<std::uint32_t> fault_line(std::string_view error_text) {
  for (std::size_t i = 0; i < error_text.size(); ++i) {
    if (error_text[i] != ':') continue;
    std::size_t j = i + 1;
    std::uint64_t value = 0;
    bool fits = true;
    while (j < error_text.size() && error_text[j] >= '0' && error_text[j] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(error_text[j] - '0');
      if (value > 0xFFFFFFFFull) {
        fits = false;
        value = 0xFFFFFFFFull + 1;  // stays above the range without overflowing
      }
      ++j;
    }
    if (j == i + 1 || j + 1 >= error_text.size() || error_text[j] != ':' || error_text[j + 1] != ' ') continue;
    if (fits) return static_cast<std::uint32_t>(value);
  }
  return std::nullopt;
}

std::expected<parser::Parsed, A2lImportError> parse_with_recovery(std::string& text, parser::ParserError first,
                                                                  MessageLog& log) {
  parser::ParserError error = std::move(first);
  for (int pass = 1;; ++pass) {
    const std::string error_text = error.text();
    const auto line = fault_line(error_text);
    if (!line) return std::unexpected(A2lImportError(std::move(error)));
    const auto block = find_broken_block(text, *line);
    if (!block) return std::unexpected(A2lImportError(std::move(error)));
    log.push_back(message(fmt::format("skipped {} {} (lines {}-{}): {}", block->keyword, block->name,
                                      block->first_line, block->last_line, error_text),
                          grobuf::records::ErrorType::Error));
    blank(text, block->begin, block->end);
    auto parsed = parser::parse(text, {});
    if (parsed) return parsed;
    error = std::move(parsed.error());
    if (pass == kMaxRepairPasses) return std::unexpected(A2lImportError(std::move(error)));
  }
}

std::expected<A2lImport, A2lImportError> import_file(const std::filesystem::path& path) {
  auto bytes = parser::read_regular_file(path);
  if (!bytes) return std::unexpected(A2lImportError(A2lImportError::Io{std::move(bytes.error())}));
  // The parser's load is this same decoding of these same bytes, so the
  // file is read once and its text serves the parse and the repair alike.
  std::string text = fenwyr_core::common::decode_text(*bytes);
  bytes->clear();
  bytes->shrink_to_fit();
  MessageLog log;
  const bool includes = may_include(text) && tree::has_include(text);
  auto parsed = includes ? parser::parse(text, path) : parse_alone(text, path);
  if (!parsed) {
    if (includes) return std::unexpected(A2lImportError(std::move(parsed.error())));
    auto repaired = parse_with_recovery(text, std::move(parsed.error()), log);
    if (!repaired) return std::unexpected(std::move(repaired.error()));
    parsed = std::move(*repaired);
  }
  for (const parser::Diagnostic& d : parsed->diagnostics) {
    log.push_back(message(d.text(), grobuf::records::ErrorType::Warning));
  }
  return build_import(parsed->modules, parsed->text, std::move(log));
}

A2lImport build_import(const std::vector<parser::Module>& modules, std::string_view merged_text, MessageLog log) {
  A2lImport result;
  if (!modules.empty()) result.Module = modules.front().name;
  std::vector<std::string> bit_masks;
  for (const parser::Module& module : modules) {
    const auto order = module_byte_order(module);
    add_conversions(module, result.CompuMethods, log);
    add_measurements(module, result.CompuMethods, order, result.Measurements, bit_masks, log);
    add_characteristics(module, result.CompuMethods, order, result.Characteristics, bit_masks, log);
  }
  bit_mask_summary(bit_masks, log);
  const std::vector<tree::IfDataNode> forest = tree::build_if_data_forest(merged_text);
  tree::build_xcp_connections(forest, result.XcpSettingsList, log);
  tree::build_ccp_connections(result.XcpSettingsList, forest, log);
  std::erase_if(result.XcpSettingsList,
                [](const XcpSettings& s) { return !s.IsXcp && s.Daqs.empty() && s.Events.empty(); });
  if (result.XcpSettingsList.empty()) result.XcpSettingsList.emplace_back();
  result.ErrorLog = std::move(log);
  return result;
}

}  // namespace a2l::import
