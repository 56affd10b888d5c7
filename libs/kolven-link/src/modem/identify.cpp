/*
 * Asks the logger's LTE modem who it is, over a bus that the logger passes on. identify_modem
 * drives the whole run: open the bus, wait for the modem to start, send AT commands, close the
 * bus, then wait until the logger itself answers again. Replies arrive in pieces of any size, so
 * the readers collect text and judge the whole of it after each read, until it is complete or a
 * time limit passes. Failures travel up as text, and once opening has been tried the bus is closed
 * whatever happens.
 */
#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "kolven_link/modem.hpp"
#include "kvusb/hwbus.hpp"
#include "kvusb/logger/commands.hpp"
#include "modem/text.hpp"

namespace kolven_link::modem {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Modem output as text; each read is decoded on its own.
void append_decoded(std::string& out, std::span<const std::uint8_t> bytes) { detail::append_lossy_utf8(out, bytes); }

// A reply line: NUL, space and carriage return gone from both ends.
std::string_view reply_line(std::string_view s) {
  // The length is given because the text starts with a NUL; without it the view would be empty and
  // nothing would be cut.
  constexpr std::string_view kCut("\0 \r", 3);
  const auto b = s.find_first_not_of(kCut);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kCut) - b + 1);
}

std::string_view trim_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}
// Folds ASCII letters only, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// Text after the last newline is left out, since more of that line may still arrive: "ATI\r\nO"
// gives just "ATI\r".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    const auto nl = text.find('\n', at);
    if (nl == std::string_view::npos) break;
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// The outcome of walking the complete lines received so far; nothing while
// the command has not ended.
using Walk = std::optional<std::expected<std::vector<std::string>, std::string>>;

// Walks the text from the start on each call and keeps no state between calls. For AT+QGMR, the
// lines "AT+QGMR", "X1", "OK" give {"X1"}: the echo starts the reply, "X1" is collected and OK
// ends it. An ERROR line gives a failure that names the command. Blank lines, "RDY" and "AT" never
// count as reply text.
Walk walk_lines(std::string_view received, std::string_view command) {
  bool echo = false;
  std::vector<std::string> lines;
  for (const auto raw : split_lines(received)) {
    const auto line = reply_line(raw);
    if (line.empty() || line == "RDY" || line == "AT") continue;
    if (iequals(line, command)) {
      // Lines before the echo belong to something earlier and must not mix with this reply.
      lines.clear();
      echo = true;
    } else if (line == "OK") {
      // Without an echo, an OK counts only if some text came before it; a modem that does not echo
      // can still be read that way.
      if (echo || !lines.empty()) return lines;
      // A stray OK of something earlier.
      echo = false;
      lines.clear();
    } else if (line.find("ERROR") != std::string_view::npos && (echo || lines.empty())) {
      return std::unexpected(fmt::format("{}: {}", command, line));
    } else {
      lines.emplace_back(line);
    }
  }
  return std::nullopt;
}

// "RDY" counts anywhere in the text, but "OK" must be a line of its own. The last line is tested
// even without its newline, unlike in walk_lines.
bool modem_ready(std::string_view received) {
  if (received.find("RDY") != std::string_view::npos) return true;
  std::size_t at = 0;
  for (;;) {
    const auto nl = received.find('\n', at);
    auto line = received.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim_space(line) == "OK") return true;
    if (nl == std::string_view::npos) return false;
    at = nl + 1;
  }
}

ModemResult wait_for_start(const ModemPort& port) {
  const auto& clock = port.logger.clock();
  const auto deadline = clock.now() + kModemStartLimit;
  std::string received;
  for (;;) {
    // Tested before the time limit, so what the last read brought still counts.
    if (modem_ready(received)) return {};
    if (clock.now() >= deadline) {
      return std::unexpected(fmt::format("the modem did not start within {} s", kModemStartLimit.count()));
    }
    auto bytes = read_modem_bus(port);
    if (!bytes) return std::unexpected(bytes.error());
    // Pauses only when nothing came, so that waiting data is drained without delay.
    if (bytes->empty()) port.sleep(kEmptyReadPause);
    append_decoded(received, *bytes);
  }
}

std::string join(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, " ")); }

// ATI decides the path. If one of its lines is "quectel", the next line is the model and AT+QGMR
// gives the firmware; otherwise ATI0 gives the model and ATI9 or AT+CGMR the firmware. Answers
// that are used also go into the transcript in the order asked.
std::expected<ModemInfo, std::string> ask(const ModemPort& port) {
  ModemInfo info;
  auto ati = at_command(port, "ATI");
  if (!ati) return std::unexpected(ati.error());
  info.transcript.push_back({"ATI", *ati});
  const auto quectel = std::ranges::find_if(*ati, [](const std::string& l) { return iequals(l, "quectel"); });
  if (quectel != ati->end()) {
    info.vendor = "Quectel";
    if (quectel + 1 != ati->end()) info.model = *(quectel + 1);
    auto qgmr = at_command(port, "AT+QGMR");
    if (!qgmr) return std::unexpected(qgmr.error());
    info.transcript.push_back({"AT+QGMR", *qgmr});
    if (!qgmr->empty()) {
      info.firmware = qgmr->front();
    } else {
      // An empty AT+QGMR answer falls back on the ATI text: "Revision: X1" gives "X1".
      constexpr std::string_view kRevision = "Revision:";
      const auto rev = std::ranges::find_if(*ati, [&](const std::string& l) { return l.starts_with(kRevision); });
      if (rev != ati->end()) info.firmware = trim_space(std::string_view(*rev).substr(kRevision.size()));
    }
    return info;
  }
  if (std::ranges::any_of(*ati, [](const std::string& l) { return lower_ascii(l).find("u-blox") != std::string::npos; })) {
    info.vendor = "u-blox";
  } else if (!ati->empty()) {
    info.vendor = ati->front();
  }
  auto ati0 = at_command(port, "ATI0");
  if (!ati0) return std::unexpected(ati0.error());
  info.transcript.push_back({"ATI0", *ati0});
  if (!ati0->empty()) info.model = ati0->front();
  const std::string model = lower_ascii(info.model);
  // The model name can overrule the vendor taken from the first ATI line.
  if (model.starts_with("lara") || model.starts_with("sara")) info.vendor = "u-blox";
  // ATI9 may fail or come back empty without ending the run; AT+CGMR is then asked, and its
  // failure does count.
  if (auto ati9 = at_command(port, "ATI9"); ati9 && !ati9->empty()) {
    // Joined before the lines are moved into the transcript, which leaves them empty.
    info.firmware = join(*ati9);
    info.transcript.push_back({"ATI9", std::move(*ati9)});
    return info;
  }
  auto cgmr = at_command(port, "AT+CGMR");
  if (!cgmr) return std::unexpected(cgmr.error());
  info.firmware = join(*cgmr);
  info.transcript.push_back({"AT+CGMR", std::move(*cgmr)});
  return info;
}

}  // namespace

// Two failures are told apart: the request did not get through, or the logger answered with a code
// of zero or below.
ModemResult open_modem_bus(const ModemPort& port) {
  auto r = kvusb::hwbus::hwbus_open(port.logger, kModemBus);
  if (!r) return std::unexpected(r.error().text());
  const auto result = static_cast<std::int32_t>(*r);
  if (result <= 0) return std::unexpected(fmt::format("bus 1 refused (op={})", result));
  return {};
}

ModemResult write_modem_bus(const ModemPort& port, std::span<const std::uint8_t> data) {
  // Refused before sending; the data is not split over several writes.
  if (data.size() > kvusb::hwbus::kMaxWriteData) return std::unexpected(std::string("HW bus data too long"));
  auto r = kvusb::hwbus::hwbus_write(port.logger, kModemBus, data);
  if (!r) return std::unexpected(r.error().text());
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_modem_bus(const ModemPort& port) {
  auto r = kvusb::hwbus::hwbus_read(port.logger, kModemBus);
  if (!r) return std::unexpected(r.error().text());
  return std::move(r->second);
}

ModemResult close_modem_bus(const ModemPort& port) {
  auto r = kvusb::hwbus::hwbus_close_retry(port.logger, kModemBus, kModemCloseBudget, port.sleep);
  if (!r) return std::unexpected(r.error().text());
  return {};
}

// Any successful read of the firmware version shows that the logger is back. It is tried at least
// once, and at the limit the last read's error is returned.
ModemResult wait_logger_answers(const ModemPort& port) {
  const auto& clock = port.logger.clock();
  const auto deadline = clock.now() + kLoggerAnswerLimit;
  for (;;) {
    auto r = kvusb::logger::read_firmware_version(port.logger);
    if (r) return {};
    if (clock.now() >= deadline) return std::unexpected(r.error().text());
    port.sleep(kLoggerAnswerPause);
  }
}

// Sends the command with a carriage return and reads until walk_lines sees its end. Failures may
// come from the write, a read, the time limit or the modem's own ERROR line.
std::expected<std::vector<std::string>, std::string> at_command(const ModemPort& port, std::string_view command) {
  std::string line(command);
  line.push_back('\r');
  if (auto w = write_modem_bus(port, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())); !w) {
    return std::unexpected(fmt::format("{} could not be sent: {}", command, w.error()));
  }
  const auto& clock = port.logger.clock();
  const auto deadline = clock.now() + kAtCommandLimit;
  std::string received;
  for (;;) {
    // Nothing can be settled before the first full line, so only text up to the last newline is
    // walked.
    const auto last_nl = received.rfind('\n');
    if (last_nl != std::string::npos) {
      if (auto done = walk_lines(std::string_view(received).substr(0, last_nl + 1), command)) return std::move(*done);
    }
    if (clock.now() >= deadline) return std::unexpected(fmt::format("the modem did not answer {}", command));
    auto bytes = read_modem_bus(port);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) port.sleep(kEmptyReadPause);
    append_decoded(received, *bytes);
  }
}

std::expected<ModemInfo, std::string> identify_modem(const ModemPort& port,
                                                     const std::function<void(std::string_view)>& progress) {
  const auto report = [&](std::string_view what) {
    if (progress) progress(fmt::format("{}{}", what, kEllipsis));
  };
  report("Starting the modem");
  if (auto opened = open_modem_bus(port); !opened) {
    // The bus is closed even after a failed open, and the result is dropped because the open error
    // is the one to report.
    report("Switching the modem off");
    (void)close_modem_bus(port);
    return std::unexpected("the modem could not be reached: " + opened.error());
  }
  std::expected<ModemInfo, std::string> outcome;
  if (auto started = wait_for_start(port); !started) {
    outcome = std::unexpected(started.error());
  } else {
    report("Asking the modem");
    outcome = ask(port);
  }
  report("Switching the modem off");
  // Both steps run whatever the outcome so far, and in this order: the wait is for the logger to
  // answer after the bus is closed.
  const auto closed = close_modem_bus(port);
  const auto answered = wait_logger_answers(port);
  // A modem left on or a silent logger outranks the answer: modem details already read are dropped
  // for the error.
  if (!closed) return std::unexpected(fmt::format("the modem could not be switched off again ({})", closed.error()));
  if (!answered) return std::unexpected(fmt::format("the logger did not answer afterwards ({})", answered.error()));
  return outcome;
}

}  // namespace kolven_link::modem
