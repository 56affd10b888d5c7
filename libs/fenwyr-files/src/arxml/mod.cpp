// The entry of the ARXML import: checks the document, prepares the context
// and imports every CAN and J1939 cluster.

#include <fmt/format.h>

#include "arxml/frames.hpp"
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

std::expected<ArxmlImport, ArxmlError> import_arxml(std::string text) {
  return import_arxml(std::move(text), kMaxArxmlBytes);
}

std::expected<ArxmlImport, ArxmlError> import_arxml(std::string text, std::size_t max_bytes) {
  if (text.size() > max_bytes) return std::unexpected(ArxmlError::too_large(text.size(), max_bytes));

  // Parsed in place: the tree points into `text`, which must outlive it. The
  // default options skip a document type declaration without reading it and
  // never expand entities beyond the five predefined ones and character
  // references; nothing outside the text is loaded.
  pugi::xml_document doc;
  unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  auto result = doc.load_buffer_inplace(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!result) {
    return std::unexpected(ArxmlError::xml(fmt::format("{} at offset {}", result.description(), result.offset)));
  }
  Element root = doc.document_element();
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

}  // namespace fenwyr_files::arxml
