// The texts of database library import failures.
#include "haldora_model/library_import.hpp"

namespace haldora_model::library {

namespace {

// Inherits from the lambdas and lifts their call operators into one overload set, so std::visit
// picks the handler by the alternative's type. An alternative that no lambda accepts fails to
// compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

std::string DbcLdfError::text() const {
  return std::visit(Overload{[](const IoFailure& io) { return "I/O error: " + io.reason; },
                             [](const Parse& p) { return "invalid DBC: " + p.detail; }},
                    value_);
}

std::string ArxmlError::text() const {
  return std::visit(Overload{[](const Read& r) { return "cannot read ARXML: " + r.reason; },
                             [](const Xml& x) { return "invalid XML: " + x.message; },
                             [](const NotAutosar& n) { return "not an AUTOSAR file (root element <" + n.root + ">)"; }},
                    value_);
}

// Reduces the typed error to a kind and a text. Nested errors are turned into text first, so
// prefixes add up: a Parse with detail "x" finally reads "DBC/LDF: invalid DBC: x".
LibraryError LibraryImportError::flatten() const {
  using Kind = LibraryError::Kind;
  return std::visit(
      Overload{[](const IoFailure& io) { return LibraryError(Kind::Io, io.reason); },
               [](const DbcLdfError& e) { return LibraryError(Kind::DbcLdf, e.text()); },
               [](const ArxmlError& e) { return LibraryError(Kind::Arxml, e.text()); },
               [](const a2l::import::A2lImportError& e) { return LibraryError(Kind::A2l, e.text()); },
               [](const grobuf::codec::GroBufError& e) { return LibraryError::cache(e); },
               [](const NoMessages&) { return LibraryError(Kind::NoMessages); }},
      value_);
}

std::ostream& operator<<(std::ostream& out, const DbcLdfError& error) { return out << error.text(); }
std::ostream& operator<<(std::ostream& out, const ArxmlError& error) { return out << error.text(); }
std::ostream& operator<<(std::ostream& out, const LibraryImportError& error) { return out << error.text(); }
// A null pointer prints nothing, and the stream is still returned so that chained output goes on.
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<const LibraryImportError>& error) {
  return error ? out << *error : out;
}

}  // namespace haldora_model::library
