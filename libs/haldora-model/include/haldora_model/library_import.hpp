#pragma once
// The failure of importing one database file into the database library: the
// stage that failed and that stage's own error, each owned by value so it
// outlives the import. Texts nest with no separator of their own: a stage
// prefix, then the inner error's text with whatever prefix it brings.

#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "a2l/import.hpp"
#include "grobuf/error.hpp"
#include "haldora_model/library.hpp"

namespace haldora_model::library {

// The system's message for a failed input or output operation.
struct IoFailure {
  std::string reason;
  friend bool operator==(const IoFailure&, const IoFailure&) = default;
};

// The failure of the DBC and LDF readers.
class DbcLdfError {
 public:
  struct Parse {
    std::string detail;  // the parser's description of the fault
    friend bool operator==(const Parse&, const Parse&) = default;
  };
  DbcLdfError(IoFailure io) : value_(std::move(io)) {}        // NOLINT: implicit on purpose
  DbcLdfError(Parse parse) : value_(std::move(parse)) {}      // NOLINT
  // "I/O error: {reason}" or "invalid DBC: {detail}", for LDF files too.
  std::string text() const;
  friend bool operator==(const DbcLdfError&, const DbcLdfError&) = default;

 private:
  std::variant<IoFailure, Parse> value_;
};

// The failure of the ARXML import.
class ArxmlError {
 public:
  struct Read {
    std::string reason;
    friend bool operator==(const Read&, const Read&) = default;
  };
  struct Xml {
    std::string message;  // the XML reader's message
    friend bool operator==(const Xml&, const Xml&) = default;
  };
  struct NotAutosar {
    std::string root;  // the root element's name, empty when none was taken
    friend bool operator==(const NotAutosar&, const NotAutosar&) = default;
  };
  ArxmlError(Read r) : value_(std::move(r)) {}          // NOLINT: implicit on purpose
  ArxmlError(Xml x) : value_(std::move(x)) {}           // NOLINT
  ArxmlError(NotAutosar n) : value_(std::move(n)) {}    // NOLINT
  std::string text() const;
  friend bool operator==(const ArxmlError&, const ArxmlError&) = default;

 private:
  std::variant<Read, Xml, NotAutosar> value_;
};

class LibraryImportError {
 public:
  struct NoMessages {
    friend bool operator==(const NoMessages&, const NoMessages&) = default;
  };
  using Value = std::variant<IoFailure, DbcLdfError, ArxmlError, a2l::import::A2lImportError,
                             grobuf::codec::GroBufError, NoMessages>;

  // Implicit from any stage's error, so a stage's failure converts in place.
  template <class T>
    requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, LibraryImportError>)
  LibraryImportError(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit on purpose

  const Value& value() const { return value_; }
  // The stage and its inner text, in the library's flat form.
  LibraryError flatten() const;
  std::string text() const { return flatten().text(); }

 private:
  Value value_;
};

std::ostream& operator<<(std::ostream& out, const DbcLdfError& error);
std::ostream& operator<<(std::ostream& out, const ArxmlError& error);
std::ostream& operator<<(std::ostream& out, const LibraryImportError& error);
// A shared failure shows as the failure itself.
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<const LibraryImportError>& error);

}  // namespace haldora_model::library
