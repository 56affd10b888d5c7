// The entry of the ARXML import: checks the document, prepares the context
// and imports every CAN and J1939 cluster.

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "arxml/document.hpp"
#include "arxml/frames.hpp"
#include "fenwyr_files/common.hpp"
#include "fenwyr_files/arxml.hpp"

namespace fenwyr_files::arxml {

std::string ArxmlError::text() const {
  switch (kind_) {
    case Kind::Io:
      return "cannot read ARXML: " + detail_;
    case Kind::Xml:
      return "invalid XML: " + detail_;
    case Kind::NotAutosar:
      return "not an AUTOSAR file (root element <" + detail_ + ">)";
    case Kind::TooLarge:
      return fmt::format("ARXML file too large ({} bytes; at most {} bytes are read)", detail_, limit_);
  }
  return {};
}

namespace {

// The namespace URI of the root element, from its own declarations (the
// root has no ancestors to inherit one from).
std::string_view root_namespace(Element root) {
  std::string_view name = root.name();
  auto colon = name.find(':');
  std::string attr = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (auto a = root.first_attribute(); a; a = a.next_attribute()) {
    if (attr == a.name()) return a.value();
  }
  return {};
}

}  // namespace

namespace {

// The import over a parsed document.
std::expected<ArxmlImport, ArxmlError> import_document(const Document& doc) {
  Element root = doc.root();
  if (!root) return std::unexpected(ArxmlError::xml("no root element"));
  if (local_name(root) != "AUTOSAR") return std::unexpected(ArxmlError::not_autosar(std::string(local_name(root))));

  ArxmlContext ctx;
  ctx.document = &doc;
  std::string_view ns = root_namespace(root);
  ctx.lengths_in_bits = ns.find("autosar.org/3") != std::string_view::npos ||
                        ns.find("autosar.org/2") != std::string_view::npos;
  build_path_index(ctx, root, "");

  Element order = in_subtree(root, "CONTAINER-I-PDU-HEADER-BYTE-ORDER");
  ctx.container_headers_little_endian = order && element_text(order) != "MOST-SIGNIFICANT-BYTE-FIRST";

  struct Cluster {
    Element element;
    bool j1939;
  };
  std::vector<Cluster> clusters;
  std::vector<Element> loose_triggerings;
  for_each_descendant(root, [&](Element e) {
    auto n = local_name(e);
    if (n == "CAN-CLUSTER") clusters.push_back({e, false});
    else if (n == "J-1939-CLUSTER") clusters.push_back({e, true});
    else if (n == "CAN-FRAME-TRIGGERING") loose_triggerings.push_back(e);
  });

  ArxmlImport out;
  if (!clusters.empty()) {
    for (const auto& c : clusters) {
      std::vector<Element> triggerings;
      for_each_descendant(c.element, [&](Element e) {
        if (local_name(e) == "CAN-FRAME-TRIGGERING") triggerings.push_back(e);
      });
      out.clusters.push_back({import_frame_triggerings(ctx, triggerings, c.j1939)});
    }
  } else if (!loose_triggerings.empty()) {
    out.clusters.push_back({import_frame_triggerings(ctx, loose_triggerings, false)});
  }
  out.warnings = std::move(ctx.warnings);
  return out;
}

constexpr std::size_t kPiece = std::size_t{1} << 20;

std::string_view without_bom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

}  // namespace

std::expected<ArxmlImport, ArxmlError> import_arxml(std::string text) {
  return import_arxml(std::move(text), kMaxArxmlBytes);
}

std::expected<ArxmlImport, ArxmlError> import_arxml(std::string text, std::size_t max_bytes) {
  if (text.size() > max_bytes) return std::unexpected(ArxmlError::too_large(text.size(), max_bytes));
  Document doc;
  {
    // The text is parsed in pieces and let go as soon as the document
    // holds what it needs.
    const std::string owned = std::move(text);
    std::string_view rest = without_bom(owned);
    while (!rest.empty()) {
      const auto piece = rest.substr(0, kPiece);
      if (auto r = doc.feed(piece); !r) return std::unexpected(ArxmlError::xml(r.error()));
      rest.remove_prefix(piece.size());
    }
  }
  if (auto r = doc.finish(); !r) return std::unexpected(ArxmlError::xml(r.error()));
  return import_document(doc);
}

std::expected<ArxmlImport, ArxmlError> import_arxml_file(const std::filesystem::path& path) {
  return import_arxml_file(path, kMaxArxmlBytes);
}

std::expected<ArxmlImport, ArxmlError> import_arxml_file(const std::filesystem::path& path, std::size_t max_bytes) {
  namespace common = fenwyr_files::common;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(ArxmlError::io(std::strerror(errno)));
  std::vector<std::uint8_t> piece(kPiece);
  // Calls f(bytes) for each piece of the file from `skip` on; false when
  // the file could not be read to its end.
  auto each_piece = [&](std::size_t skip, auto&& f) -> bool {
    in.clear();
    in.seekg(static_cast<std::streamoff>(skip));
    while (in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size())) ||
           in.gcount() > 0) {
      if (!f(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(in.gcount())))) return true;
    }
    return !in.bad();
  };
  auto io_error = [] { return std::unexpected(ArxmlError::io(std::strerror(errno))); };

  std::array<std::uint8_t, 3> head{};
  in.read(reinterpret_cast<char*>(head.data()), 3);
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad()) return io_error();
  // UTF-16 text is rare and twice the size of its UTF-8 form: it is read
  // whole and converted as before.
  if (got >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
    in.clear();
    in.seekg(0);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return io_error();
    return import_arxml(
        common::decode_xml_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
        max_bytes);
  }
  // How the bytes become UTF-8, decided on the whole file as the text
  // import decides it: after a UTF-8 byte-order mark broken sequences are
  // repaired; without one, a file that is all valid UTF-8 is taken as it
  // is, any other as ISO-8859-1.
  const bool bom = got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
  enum class Mode { Repair, AsIs, Latin1 };
  Mode mode = Mode::Repair;
  const std::size_t skip = bom ? 3 : 0;
  std::string carry;  // bytes of a sequence the piece before ended inside
  std::size_t decoded_size = 0;
  auto decode_piece = [&](std::span<const std::uint8_t> bytes, bool last, std::string& out) {
    if (mode == Mode::Latin1) {
      common::append_latin1(out, bytes);
      return;
    }
    std::string joined = std::move(carry);
    joined.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto all = std::span(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
    const std::size_t whole = last ? all.size() : common::utf8_complete_prefix(all);
    carry.assign(joined, whole);
    if (mode == Mode::Repair) out += common::utf8_repaired(all.first(whole));
    else out.append(joined, 0, whole);
  };
  if (bom) {
    std::string out;
    if (!each_piece(skip, [&](std::span<const std::uint8_t> b) {
          decode_piece(b, false, out);
          decoded_size += out.size();
          out.clear();
          return true;
        })) {
      return io_error();
    }
    decode_piece({}, true, out);
    decoded_size += out.size();
  } else {
    bool valid = true;
    std::size_t latin1_size = 0;
    std::size_t raw_size = 0;
    if (!each_piece(0, [&](std::span<const std::uint8_t> b) {
          raw_size += b.size();
          for (std::uint8_t c : b) latin1_size += c < 0x80 ? 1 : 2;
          if (valid) {
            std::string joined = std::move(carry);
            joined.append(reinterpret_cast<const char*>(b.data()), b.size());
            const auto all = std::span(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
            const std::size_t whole = common::utf8_complete_prefix(all);
            valid = common::is_valid_utf8(all.first(whole));
            carry.assign(joined, whole);
          }
          return true;
        })) {
      return io_error();
    }
    if (valid && !carry.empty()) {
      valid = common::is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(carry.data()), carry.size()));
    }
    carry.clear();
    mode = valid ? Mode::AsIs : Mode::Latin1;
    decoded_size = valid ? raw_size : latin1_size;
  }
  carry.clear();
  if (decoded_size > max_bytes) return std::unexpected(ArxmlError::too_large(decoded_size, max_bytes));

  Document doc;
  std::string out;
  std::optional<ArxmlError> failed;
  // The text import takes one byte-order mark off the decoded text as well.
  bool first = true;
  auto start_of = [&first](std::string_view decoded) {
    if (first && !decoded.empty()) {
      first = false;
      return without_bom(decoded);
    }
    return decoded;
  };
  const bool read = each_piece(skip, [&](std::span<const std::uint8_t> b) {
    out.clear();
    decode_piece(b, false, out);
    if (auto r = doc.feed(start_of(out)); !r) {
      failed = ArxmlError::xml(r.error());
      return false;
    }
    return true;
  });
  if (!read) return io_error();
  if (failed) return std::unexpected(std::move(*failed));
  out.clear();
  decode_piece({}, true, out);
  if (auto r = doc.feed(start_of(out)); !r) return std::unexpected(ArxmlError::xml(r.error()));
  if (auto r = doc.finish(); !r) return std::unexpected(ArxmlError::xml(r.error()));
  return import_document(doc);
}

}  // namespace fenwyr_files::arxml
