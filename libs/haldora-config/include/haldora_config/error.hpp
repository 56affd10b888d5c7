#pragma once
// The one failure of configuration building and loading. Each variant has a
// display text (what the user reads), a debug form (the variant and its
// payload) and, for the two that wrap an error of the log library whole, a
// source. The configuration service hands it out boxed behind ErrorObject.

#include <cstdint>
#include <iosfwd>
#include <type_traits>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zvd/reader.hpp"
#include "zvd/xml_schema.hpp"

namespace haldora_config {

// The configuration XML reader's failure, carried whole.
using ConfigLoadError = zvd::xml::ConfigXmlError;
// The failure of opening ZVC configuration bytes, carried whole.
using ZvdOpenError = zvd::reader::ZvdOpenError;

// The general error interface: display text, debug form and the error this
// one wraps (none for most).
class ErrorObject {
 public:
  virtual ~ErrorObject() = default;
  virtual std::string text() const = 0;
  virtual std::string debug() const = 0;
  virtual const ErrorObject* source() const = 0;
};

namespace error {
struct TimeoutRange {
  std::string_view field;  // "CAN sleep", "Mobile" or "Wi-Fi"
  std::uint32_t minutes = 0;
  std::uint32_t max_minutes = 0;
  friend bool operator==(const TimeoutRange&, const TimeoutRange&) = default;
};
struct DuplicateUid { std::uint16_t uid = 0; friend bool operator==(const DuplicateUid&, const DuplicateUid&) = default; };
struct MissingBlock { std::uint16_t uid = 0; friend bool operator==(const MissingBlock&, const MissingBlock&) = default; };
struct MissingInterface { std::uint8_t bus = 0; friend bool operator==(const MissingInterface&, const MissingInterface&) = default; };
struct NotCanInterface { std::uint16_t uid = 0; friend bool operator==(const NotCanInterface&, const NotCanInterface&) = default; };
struct NotCanBus { std::uint8_t bus = 0; friend bool operator==(const NotCanBus&, const NotCanBus&) = default; };
struct NoPartition { std::uint64_t partition = 0; friend bool operator==(const NoPartition&, const NoPartition&) = default; };
struct PartitionTriggerInCompat { friend bool operator==(const PartitionTriggerInCompat&, const PartitionTriggerInCompat&) = default; };
struct SharedPartitionTrigger { std::uint64_t uid = 0; friend bool operator==(const SharedPartitionTrigger&, const SharedPartitionTrigger&) = default; };
struct NoSdInterface { friend bool operator==(const NoSdInterface&, const NoSdInterface&) = default; };
struct NoGnssInterface { friend bool operator==(const NoGnssInterface&, const NoGnssInterface&) = default; };
struct NoChannelBus { friend bool operator==(const NoChannelBus&, const NoChannelBus&) = default; };
struct TriggerWithoutCondition { std::optional<std::string> name; friend bool operator==(const TriggerWithoutCondition&, const TriggerWithoutCondition&) = default; };
struct TriggerWithoutBus { std::optional<std::string> name; friend bool operator==(const TriggerWithoutBus&, const TriggerWithoutBus&) = default; };
struct MissingLinkedChannel { std::string name; friend bool operator==(const MissingLinkedChannel&, const MissingLinkedChannel&) = default; };
struct ChildWithoutParent { friend bool operator==(const ChildWithoutParent&, const ChildWithoutParent&) = default; };
struct BrokenChain { std::uint16_t uid = 0; friend bool operator==(const BrokenChain&, const BrokenChain&) = default; };
struct Short { std::string_view list; friend bool operator==(const Short&, const Short&) = default; };
struct Credential { std::string reason; friend bool operator==(const Credential&, const Credential&) = default; };
struct Zvd { std::string text; friend bool operator==(const Zvd&, const Zvd&) = default; };
struct Xml { ConfigLoadError error; friend bool operator==(const Xml&, const Xml&) = default; };
struct Load {
  ZvdOpenError error;
  friend bool operator==(const Load& a, const Load& b) {
    return a.error.kind == b.error.kind && a.error.io == b.error.io && a.error.detail == b.error.detail;
  }
};
// A value the configuration cannot hold: a property refused a write (a text
// or list longer than its count can say), a computed number beyond its
// property, a block beyond its length field, or no block UID left. Never
// wrapped or cut: the logger would read a different configuration.
struct Limit {
  std::uint16_t kind = 0;  // block kind
  std::uint16_t uid = 0;   // block UID (0 for the configuration block)
  std::string value;       // what did not fit
  friend bool operator==(const Limit&, const Limit&) = default;
};
// A trigger's condition names a logger input (a digital or analog input,
// an IMU axis or angle, a GNSS value) the project does not configure; the
// build would otherwise give the logger a trigger on nothing. `input` says
// which, as the user knows it ("digital input 3").
struct TriggerInputMissing {
  std::optional<std::string> name;
  std::string input;
  friend bool operator==(const TriggerInputMissing&, const TriggerInputMissing&) = default;
};
// The operating system's random source failed while a GUID was made.
struct NoRandom { std::string reason; friend bool operator==(const NoRandom&, const NoRandom&) = default; };
}  // namespace error

class ConfigBuildError {
 public:
  using Variant = std::variant<error::TimeoutRange, error::DuplicateUid, error::MissingBlock,
                               error::MissingInterface, error::NotCanInterface, error::NotCanBus,
                               error::NoPartition, error::PartitionTriggerInCompat,
                               error::SharedPartitionTrigger, error::NoSdInterface,
                               error::NoGnssInterface, error::NoChannelBus,
                               error::TriggerWithoutCondition, error::TriggerWithoutBus,
                               error::MissingLinkedChannel, error::ChildWithoutParent,
                               error::BrokenChain, error::Short, error::Credential, error::Zvd,
                               error::Xml, error::Load, error::Limit, error::NoRandom,
                               error::TriggerInputMissing>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ConfigBuildError(T&& value) : value_(std::forward<T>(value)) {  // NOLINT: implicit by design
    make_source();
  }

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }

  std::string text() const;
  std::string debug() const;
  // The wrapped error of Xml and Load; none for every other variant. The
  // object lives as long as this error.
  const ErrorObject* source() const;

  friend bool operator==(const ConfigBuildError& a, const ConfigBuildError& b) { return a.value_ == b.value_; }

 private:
  void make_source();

  Variant value_;
  // The wrapped error as an ErrorObject (Xml and Load only); made once, so
  // that the error can be read from several threads, and shared by copies.
  std::shared_ptr<const ErrorObject> source_;
};

// Debug forms of the wrapped errors (the variant names of their own types).
std::string load_error_debug(const ConfigLoadError& error);
std::string open_error_debug(const ZvdOpenError& error);

// The error moved into one heap object behind ErrorObject; nothing is added.
std::unique_ptr<ErrorObject> box(ConfigBuildError error);

// Printed by the test framework: the debug form.
void PrintTo(const ConfigBuildError& error, std::ostream* out);

}  // namespace haldora_config
