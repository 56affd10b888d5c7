#pragma once
// Our own reading of A2L text, beside the file parser: a streaming tokenizer,
// the /include check, and the IF_DATA blocks of every module as a generic
// tree of words, quoted texts and nested blocks. The XCP-on-CAN and CCP
// connection builders read that tree through the queries below, because the
// IF_DATA contents follow A2ML descriptions that the import does not
// interpret.
//
// Nothing here recurses on the call stack: the forest is built with explicit
// stacks, the depth-first queries keep their own stacks, and a node frees its
// subtree iteratively, so hostile nesting depth costs heap, never stack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grobuf/records/a2l.hpp"
#include "grobuf/records/xcp.hpp"

namespace a2l::import::tree {

// ---------------------------------------------------------------------------
// Tokens

enum class TokenKind : std::uint8_t { Bare, Quoted, End };

// One token. `raw` views the source text (for a quoted token: the content
// between the quotes); `resolved` holds a copy only when a quoted token has
// escapes or doubled quotes to resolve.
struct Token {
  std::size_t offset = 0;  // byte offset of the token's first character
  TokenKind kind = TokenKind::End;
  std::string_view raw;
  std::optional<std::string> resolved;

  std::string_view text() const { return resolved ? std::string_view(*resolved) : raw; }
};

// The next token at or after `pos`; `pos` moves past it. At the end of the
// text the End token is returned and `pos` stays at the end.
Token next_token(std::string_view text, std::size_t& pos);

// True when a bare token equals /include (ASCII case ignored); comments and
// quoted texts never count.
bool has_include(std::string_view text);

// ---------------------------------------------------------------------------
// The IF_DATA tree

// One node: a Block (keyword and children), a Word or a Quoted text. Copying
// is left out on purpose: a copy of a deep tree would recurse.
struct IfDataNode {
  enum class Kind : std::uint8_t { Block, Word, Quoted };

  Kind kind = Kind::Word;
  std::string text;                  // Block: its keyword as written; else the token's text
  std::vector<IfDataNode> children;  // Block only, in text order

  static IfDataNode block(std::string name) { return IfDataNode(Kind::Block, std::move(name)); }
  static IfDataNode word(std::string text) { return IfDataNode(Kind::Word, std::move(text)); }
  static IfDataNode quoted(std::string text) { return IfDataNode(Kind::Quoted, std::move(text)); }

  IfDataNode() = default;
  IfDataNode(Kind k, std::string t) : kind(k), text(std::move(t)) {}
  IfDataNode(IfDataNode&&) noexcept = default;
  IfDataNode& operator=(IfDataNode&&) noexcept = default;
  IfDataNode(const IfDataNode&) = delete;
  IfDataNode& operator=(const IfDataNode&) = delete;
  ~IfDataNode();

  bool is_block() const { return kind == Kind::Block; }
  const std::string& name() const { return text; }
};

using Children = std::span<const IfDataNode>;

// One root Block per IF_DATA block that is a direct child of a MODULE, in
// text order. Blocks still open at the end of the text are dropped.
std::vector<IfDataNode> build_if_data_forest(std::string_view text);

// The texts of the Word and Quoted nodes of a child list, in order, without
// descending into blocks.
std::vector<std::string_view> tokens(Children children);

// The Block children named `name` (ASCII case ignored), in order.
std::vector<const IfDataNode*> children_named(Children children, std::string_view name);
// The first such child, or null.
const IfDataNode* first_child_named(Children children, std::string_view name);

// Depth first over the blocks among `children`: the token after the first
// token equal to `keyword` in a block's own tokens. The child list's own
// tokens are not examined.
std::optional<std::string_view> find_keyword_value(Children children, std::string_view keyword);

// The token after each OPTIONAL_CMD among the child list's tokens.
std::vector<std::string> optional_cmds(Children children);

// Depth first, in order, the first Block named DAQ_MEMORY_CONSUMPTION.
const IfDataNode* search_daq_memory_consumption(Children children);

// The display text of a CCP sampling rate: `count` units of the CCP
// scaling-unit code `unit`.
std::string ccp_period_text(std::uint16_t unit, std::uint64_t count);

// A double in its shortest round-trip form, laid out like Python's repr but
// without a trailing ".0" (10.0 gives "10", 2.5 gives "2.5").
std::string shortest_number_text(double value);

// ---------------------------------------------------------------------------
// XCP-on-CAN and CCP connection settings

using ImportMessage = grobuf::records::ImportWarning;
using MessageLog = std::vector<ImportMessage>;
using grobuf::records::XcpDaqList;
using grobuf::records::XcpEvent;
using grobuf::records::XcpSettings;

// A signed decimal or 0x-hexadecimal integer; none for anything else or a
// value outside the signed 64-bit range.
std::optional<std::int64_t> parse_a2l_integer(std::string_view text);

// True when the value is absent, or a number from 0 to `maximum`; otherwise
// logs "{name} {value} cannot be represented (supported range 0..{maximum});
// connection ignored" and returns false.
bool check_value_range(std::optional<std::string_view> value, std::string_view name, std::uint32_t maximum,
                       MessageLog& log);

// A time-unit name (UNIT_1NS .. UNIT_1S) or a number below 10.
std::optional<std::uint8_t> parse_time_unit(std::string_view text);

// Whether the connection (the children of an XCP IF_DATA root and optionally
// one XCP_ON_CAN block among them) may be built; every failed check logs one
// Error.
bool check_xcp_connection(Children root, const IfDataNode* xcp_on_can, MessageLog& log);

// The settings of a connection that passed the check; logs the Warnings of a
// DAQ list without its fixed event and of fewer events than DAQ lists.
XcpSettings build_xcp_settings(Children root, const IfDataNode* xcp_on_can, MessageLog& log);

// The DAQ_MEMORY_CONSUMPTION block of the connection, or null.
const IfDataNode* find_daq_memory_consumption(Children root, const IfDataNode* xcp_on_can);

// The DAQ list of one DAQ_LIST block, none for a STIM list.
std::optional<XcpDaqList> xcp_daq_list_from_block(const IfDataNode& daq_list);
// The event of one EVENT block, none for a block without tokens or a STIM
// event.
std::optional<XcpEvent> xcp_event_from_block(const IfDataNode& event);

// Every XCP connection of the roots, in order: the XCP_ON_CAN blocks of each
// XCP or XCPplus root, or one connection from a root's PROTOCOL_LAYER when it
// has no XCP_ON_CAN block. Appends the passing ones to `out`.
void build_xcp_connections(std::span<const IfDataNode> roots, std::vector<XcpSettings>& out, MessageLog& log);

// Appends one record per passing ASAP1B_CCP root that has DAQ lists.
void build_ccp_connections(std::vector<XcpSettings>& out, std::span<const IfDataNode> roots, MessageLog& log);

// The DAQ list of one SOURCE block, and the event of one RASTER block.
XcpDaqList ccp_source_daq_list(const IfDataNode& source);
XcpEvent ccp_raster_event(const IfDataNode& raster);

}  // namespace a2l::import::tree
