/*
 * Turns configuration build errors into two texts, a sentence to read and a debug form that shows
 * the fields, and links an error to its cause. ConfigBuildError holds one variant value, which
 * text() and debug() visit. make_source() wraps a nested load or open error in a private object,
 * and source() hands that object out as the next link of the chain. box() puts a whole error
 * behind the ErrorObject interface and forwards the calls to it. The wrappers own the errors they
 * describe, so a pointer from source() must not outlive the object that gave it.
 */
#include "haldora_config/error.hpp"

#include <fmt/format.h>

#include <ostream>

#include "zvd/xml.hpp"

namespace haldora_config {

namespace {

// Texts in debug forms: quoted and escaped.
std::string q(std::string_view text) { return zvd::xml::quoted(text); }

// Inherits the call operator of each lambda, so that overload resolution picks the one for the
// variant's current alternative. An alternative that no lambda accepts fails to compile, which
// keeps text() and debug() complete when the variant grows.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the base list from the lambdas passed in braces, since their types cannot be written
// out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// For sentences: the name goes between quotes as it is, without the escaping of q(). A missing
// name gives "(unnamed)", which reads the same as a trigger really called that; optional_debug()
// keeps the two apart.
std::string trigger_name(const std::optional<std::string>& name) {
  std::string out(1, '"');
  out += name ? std::string_view(*name) : std::string_view("(unnamed)");
  out += '"';
  return out;
}

// For debug forms: a name A gives Some("A") and a missing one gives None, so an empty name still
// differs from no name.
std::string optional_debug(const std::optional<std::string>& name) {
  return name ? "Some(" + q(*name) + ")" : std::string("None");
}

// An empty look-up result means the kind has no name; the number is then shown instead, as in
// "kind 999".
std::string kind_name(std::uint16_t kind) {
  const std::string_view name = zvd::xml::kind_name(kind);
  return name.empty() ? fmt::format("kind {}", kind) : std::string(name);
}

// An I/O failure below an open error: its text, no further source.
class IoObject final : public ErrorObject {
 public:
  explicit IoObject(zvd::reader::IoError error) : error_(std::move(error)) {}
  std::string text() const override { return error_.text(); }
  std::string debug() const override { return "Io(" + q(error_.text()) + ")"; }
  const ErrorObject* source() const override { return nullptr; }

 private:
  zvd::reader::IoError error_;
};

// Ends the chain: a load error has no further source, so a caller that follows source() stops
// here.
class LoadErrorObject final : public ErrorObject {
 public:
  explicit LoadErrorObject(ConfigLoadError error) : error_(std::move(error)) {}
  std::string text() const override { return error_.text(); }
  std::string debug() const override { return load_error_debug(error_); }
  const ErrorObject* source() const override { return nullptr; }

 private:
  ConfigLoadError error_;
};

// Adds a second link for I/O failures: build error, then open error, then IoObject. For the other
// kinds io_ stays null and source() ends the chain.
class OpenErrorObject final : public ErrorObject {
 public:
  explicit OpenErrorObject(ZvdOpenError error) : error_(std::move(error)) {
    // Reads the member error_, not the parameter, which has been moved from by now. The I/O error
    // is copied into io_, so error_ stays whole for text() and debug().
    if (error_.kind == ZvdOpenError::Kind::Io) io_ = std::make_unique<IoObject>(error_.io);
  }
  std::string text() const override { return error_.text(); }
  std::string debug() const override { return open_error_debug(error_); }
  const ErrorObject* source() const override { return io_.get(); }

 private:
  ZvdOpenError error_;
  std::unique_ptr<IoObject> io_;
};

// Owns a complete build error and forwards to it. source() skips straight to the nested error's
// object, so the box itself adds no extra link to the chain.
class BoxedError final : public ErrorObject {
 public:
  explicit BoxedError(ConfigBuildError error) : error_(std::move(error)) {}
  std::string text() const override { return error_.text(); }
  std::string debug() const override { return error_.debug(); }
  const ErrorObject* source() const override { return error_.source(); }

 private:
  ConfigBuildError error_;
};

}  // namespace

// The names written here are not always those of the enumerators: Xml prints as Parse and Convert
// as Value. Code that compares debug texts depends on these spellings.
std::string load_error_debug(const ConfigLoadError& e) {
  using K = ConfigLoadError::Kind;
  switch (e.kind) {
    case K::Xml: return "Parse(" + q(e.message) + ")";
    case K::Schema: return "Schema(" + q(e.message) + ")";
    case K::Convert:
      return "Value { block: " + q(e.element) + ", prop: " + q(e.property) +
             ", value: " + q(e.value) + " }";
    case K::NoConfig: return "NoConfig";
    case K::TooLarge: return "TooLarge";
    case K::TooLong: return "TooLong { block: " + q(e.element) + ", message: " + q(e.message) + " }";
  }
  // Reached only by a kind that no case names. With no default label, compilers can still warn
  // when a new enumerator is left out of the switch.
  return "Unknown";
}

// Also used for the nested error in ConfigBuildError::debug(), so a change here shows in both
// places. NoBlocks prints as Empty.
std::string open_error_debug(const ZvdOpenError& e) {
  using K = ZvdOpenError::Kind;
  switch (e.kind) {
    case K::NotFound: return "NotFound";
    case K::Io: return "Io(" + q(e.io.text()) + ")";
    case K::Config: return "Config(" + q(e.detail) + ")";
    case K::NoBlocks: return "Empty";
    case K::Encrypted: return "Encrypted";
  }
  return "Unknown";
}

// Has to run once value_ is set, because it picks the wrapper from the alternative held at that
// moment. Only Xml and Load carry a nested error; for the rest source_ is left as it was. The
// wrapper gets its own copy of the nested error, so text() and debug() do not depend on source_.
void ConfigBuildError::make_source() {
  if (const auto* x = std::get_if<error::Xml>(&value_)) {
    source_ = std::make_shared<LoadErrorObject>(x->error);
  } else if (const auto* l = std::get_if<error::Load>(&value_)) {
    source_ = std::make_shared<OpenErrorObject>(l->error);
  }
}

// The pointer is borrowed: it is null without a cause, and valid only while something still shares
// ownership of the wrapper.
const ErrorObject* ConfigBuildError::source() const { return source_.get(); }

std::string ConfigBuildError::text() const {
  using namespace error;
  // The sentences for Xml and Load already contain the nested error's text after a prefix, so a
  // caller that also prints source() shows that part twice.
  return std::visit(
      Overloaded{
          [](const TimeoutRange& e) {
            return fmt::format("{} timeout {} min exceeds the configuration limit of {} min", e.field,
                               e.minutes, e.max_minutes);
          },
          [](const DuplicateUid& e) { return fmt::format("two configuration blocks have uid {}", e.uid); },
          [](const MissingBlock& e) { return fmt::format("configuration block {} is missing", e.uid); },
          [](const MissingInterface& e) { return fmt::format("no CAN interface for bus {}", e.bus); },
          [](const NotCanInterface& e) { return fmt::format("block {} is not a CAN interface", e.uid); },
          [](const NotCanBus& e) { return fmt::format("bus {} is not a CAN bus", e.bus); },
          [](const NoPartition& e) { return fmt::format("partition {} has no SD interface", e.partition); },
          [](const PartitionTriggerInCompat&) {
            return std::string("backup partition triggers require the current configuration mode");
          },
          [](const SharedPartitionTrigger& e) {
            return fmt::format("trigger {} is assigned to multiple partitions and cannot be edited", e.uid);
          },
          [](const NoSdInterface&) { return std::string("the configuration has no SD interface"); },
          [](const NoGnssInterface&) {
            return std::string("the configuration has GNSS channels but no GNSS interface");
          },
          [](const NoChannelBus&) { return std::string("the project has no logger channel bus"); },
          [](const TriggerWithoutCondition& e) {
            return "trigger " + trigger_name(e.name) +
                   " has no condition the editor can build (it may be on a math channel: see the "
                   "project's unsupported blocks)";
          },
          [](const TriggerWithoutBus& e) { return "trigger " + trigger_name(e.name) + " has no bus"; },
          [](const MissingLinkedChannel& e) {
            return "a periodic message sends " + e.name + ", which is not configured on the Channels bus";
          },
          [](const ChildWithoutParent&) {
            return std::string("a linked output message comes before any parent message");
          },
          [](const BrokenChain& e) { return fmt::format("the event message chain is broken at block {}", e.uid); },
          [](const Short& e) { return std::string(e.list) + " has fewer elements than its count"; },
          [](const Credential& e) { return "credentials: " + e.reason; },
          [](const Zvd& e) { return "configuration: " + e.text; },
          [](const Xml& e) { return "XML: " + e.error.text(); },
          [](const Load& e) { return "configuration file: " + e.error.text(); },
          [](const Limit& e) {
            // Shows the kind by name where one is known, while debug() prints the bare number for
            // the same field.
            return fmt::format("configuration limit: {} block {}: {}", kind_name(e.kind), e.uid, e.value);
          },
          [](const NoRandom& e) { return "could not retrieve random bytes for uuid: " + e.reason; },
          [](const TriggerInputMissing& e) {
            return "trigger " + trigger_name(e.name) + " is on " + e.input +
                   ", which the project does not configure: add the input or change the trigger's condition";
          },
      },
      value_);
}

std::string ConfigBuildError::debug() const {
  using namespace error;
  // Forms with several fields are written like a struct with named fields, those with one value
  // like a call, and those without data as a bare name. Texts go through q(), so quotes inside a
  // value cannot be mistaken for its end.
  return std::visit(
      Overloaded{
          [](const TimeoutRange& e) {
            // Doubled braces are fmt's escape for literal ones; single braces would be taken as a
            // placeholder.
            return fmt::format("TimeoutRange {{ field: {}, minutes: {}, max_minutes: {} }}", q(e.field),
                               e.minutes, e.max_minutes);
          },
          [](const DuplicateUid& e) { return fmt::format("DuplicateUid({})", e.uid); },
          [](const MissingBlock& e) { return fmt::format("MissingBlock({})", e.uid); },
          [](const MissingInterface& e) { return fmt::format("MissingInterface({})", e.bus); },
          [](const NotCanInterface& e) { return fmt::format("NotCanInterface({})", e.uid); },
          [](const NotCanBus& e) { return fmt::format("NotCanBus({})", e.bus); },
          [](const NoPartition& e) { return fmt::format("NoPartition({})", e.partition); },
          [](const PartitionTriggerInCompat&) { return std::string("PartitionTriggerInCompat"); },
          [](const SharedPartitionTrigger& e) { return fmt::format("SharedPartitionTrigger({})", e.uid); },
          [](const NoSdInterface&) { return std::string("NoSdInterface"); },
          [](const NoGnssInterface&) { return std::string("NoGnssInterface"); },
          [](const NoChannelBus&) { return std::string("NoChannelBus"); },
          [](const TriggerWithoutCondition& e) {
            return "TriggerWithoutCondition(" + optional_debug(e.name) + ")";
          },
          [](const TriggerWithoutBus& e) { return "TriggerWithoutBus(" + optional_debug(e.name) + ")"; },
          [](const MissingLinkedChannel& e) { return "MissingLinkedChannel(" + q(e.name) + ")"; },
          [](const ChildWithoutParent&) { return std::string("ChildWithoutParent"); },
          [](const BrokenChain& e) { return fmt::format("BrokenChain({})", e.uid); },
          [](const Short& e) { return "Short(" + q(e.list) + ")"; },
          [](const Credential& e) { return "Credential(" + q(e.reason) + ")"; },
          [](const Zvd& e) { return "Zvd(" + q(e.text) + ")"; },
          [](const Xml& e) { return "Xml(" + load_error_debug(e.error) + ")"; },
          [](const Load& e) { return "Load(" + open_error_debug(e.error) + ")"; },
          [](const Limit& e) {
            return fmt::format("Limit {{ kind: {}, uid: {}, value: {} }}", e.kind, e.uid, q(e.value));
          },
          [](const NoRandom& e) { return "NoRandom(" + q(e.reason) + ")"; },
          [](const TriggerInputMissing& e) {
            // Built by joining strings, not by fmt, so the braces are single here.
            return "TriggerInputMissing { name: " + optional_debug(e.name) + ", input: " + q(e.input) + " }";
          },
      },
      value_);
}

// Moves the error into a heap object that the caller owns; pointers taken from its source() end
// with it.
std::unique_ptr<ErrorObject> box(ConfigBuildError error) { return std::make_unique<BoxedError>(std::move(error)); }

// GoogleTest finds a function of this name and signature through the argument's namespace and uses
// it to print values in failed assertions. It has to stay in the namespace of ConfigBuildError.
void PrintTo(const ConfigBuildError& error, std::ostream* out) { *out << error.debug(); }

}  // namespace haldora_config
