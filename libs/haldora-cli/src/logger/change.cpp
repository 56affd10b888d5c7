// The commands that change the logger: its clock, its card, its active
// configuration and its firmware. Every check of the options and files runs
// before the logger is opened, so a bad input never reaches it.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "haldora_cli/logger.hpp"
#include "haldora_cli/convert.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora_cli/interrupt.hpp"
#include "haldora_cli/text.hpp"
#include "haldora_config/load.hpp"
#include "kolven_link/console.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/error.hpp"
#include "kolven_link/firmware_refusal.hpp"
#include "kolven_link/modem.hpp"
#include "kolven_link/wifi.hpp"
#include "zvd/reader.hpp"

namespace haldora_cli::logger {

namespace kc = kolven_link::console;

namespace {

constexpr std::int64_t kClockMax = 4294967295;

// Reads `width` digits (or 1 to `width` when `exact` is false) at `pos`.
std::optional<int> digits(std::string_view t, std::size_t& pos, std::size_t width, bool exact) {
  std::size_t n = 0;
  int v = 0;
  while (pos + n < t.size() && n < width && t[pos + n] >= '0' && t[pos + n] <= '9') {
    v = v * 10 + (t[pos + n] - '0');
    ++n;
  }
  if (n == 0 || (exact && n != width)) return std::nullopt;
  pos += n;
  return v;
}

bool literal(std::string_view t, std::size_t& pos, char c) {
  if (pos >= t.size() || t[pos] != c) return false;
  ++pos;
  return true;
}

std::string moment_text(std::int64_t seconds) {
  using namespace std::chrono;
  const auto days = static_cast<int>((seconds >= 0 ? seconds : seconds - 86399) / 86400);
  const auto rest = seconds - std::int64_t{days} * 86400;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), rest / 3600,
                     rest / 60 % 60, rest % 60);
}

// The whole of a file given with -I, checked as every file the console
// reads is (a regular file of at most `limit` bytes) before any logger is
// opened: a pipe would block the command, a device be read without end.
std::expected<std::vector<std::uint8_t>, convert::InputFileFailure> read_input_bytes(const std::filesystem::path& path,
                                                                                    std::uintmax_t limit) {
  auto content = convert::read_input_file(path, limit);
  if (!content) return std::unexpected(std::move(content.error()));
  return std::vector<std::uint8_t>(content->begin(), content->end());
}

// The path of -I, or the usage outcome.
std::expected<std::filesystem::path, CommandOutcome> input_path(std::span<const CommandOption> options,
                                                                 std::string_view what) {
  const auto* input = find_option(options, "I");
  if (input == nullptr) return std::unexpected(CommandOutcome::usage("Input file not specified"));
  if (input->values.empty()) {
    return std::unexpected(CommandOutcome::usage(fmt::format("{} needs a value: {}", input->text, what)));
  }
  return std::filesystem::path(input->values.front());
}

// The target, the key source and the identified logger.
std::expected<std::pair<Connection, ChallengeAnswerer>, CommandOutcome> open_target(
    const LoggerTarget& target, std::span<const CommandOption> options, const ConsoleServices& services,
    Console& console) {
  auto answerer = resolve_key_source(options, services);
  if (!answerer) return std::unexpected(answerer.error());
  auto c = open_and_identify(services, target, *answerer, console);
  if (!c) return std::unexpected(c.error());
  return std::pair{std::move(*c), std::move(*answerer)};
}

}  // namespace

std::optional<std::int64_t> parse_clock_text(std::string_view t) {
  using namespace std::chrono;
  struct Fields {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  };
  const auto time_part = [&](std::size_t& pos, Fields& f) {
    auto h = digits(t, pos, 2, false);
    if (!h || !literal(t, pos, ':')) return false;
    auto mi = digits(t, pos, 2, false);
    if (!mi || !literal(t, pos, ':')) return false;
    auto s = digits(t, pos, 2, false);
    if (!s) return false;
    f.h = *h;
    f.mi = *mi;
    f.s = *s;
    return pos == t.size();
  };
  const auto day_first = [&](Fields& f) {
    std::size_t pos = 0;
    auto d = digits(t, pos, 2, false);
    if (!d || !literal(t, pos, '/')) return false;
    auto mo = digits(t, pos, 2, false);
    if (!mo || !literal(t, pos, '/')) return false;
    auto y = digits(t, pos, 4, true);
    if (!y || !literal(t, pos, ' ')) return false;
    f.d = *d;
    f.mo = *mo;
    f.y = *y;
    return time_part(pos, f);
  };
  const auto year_first = [&](Fields& f, char between) {
    std::size_t pos = 0;
    auto y = digits(t, pos, 4, true);
    if (!y || !literal(t, pos, '-')) return false;
    auto mo = digits(t, pos, 2, false);
    if (!mo || !literal(t, pos, '-')) return false;
    auto d = digits(t, pos, 2, false);
    if (!d || !literal(t, pos, between)) return false;
    f.d = *d;
    f.mo = *mo;
    f.y = *y;
    return time_part(pos, f);
  };
  Fields f;
  if (!day_first(f) && !year_first(f = {}, ' ') && !year_first(f = {}, 'T')) return std::nullopt;
  const year_month_day date{year{f.y}, month{static_cast<unsigned>(f.mo)}, day{static_cast<unsigned>(f.d)}};
  if (!date.ok() || f.h > 23 || f.mi > 59 || f.s > 59) return std::nullopt;
  return std::int64_t{sys_days(date).time_since_epoch().count()} * 86400 + f.h * 3600 + f.mi * 60 + f.s;
}

CommandOutcome set_time_command(std::span<const CommandOption> options, const ConsoleServices& services,
                                Console& console) {
  std::optional<std::int64_t> value;
  if (const auto* time = find_option(options, "TIME")) {
    if (time->values.empty()) {
      return CommandOutcome::usage(
          fmt::format("{} needs a value: the time, as dd/MM/yyyy HH:mm:ss", time->text));
    }
    std::string joined;
    for (std::size_t i = 0; i < time->values.size(); ++i) {
      if (i != 0) joined += ' ';
      joined += time->values[i];
    }
    const auto trimmed = std::string(fenwyr_core::unicode::trim(joined));
    value = parse_clock_text(trimmed);
    if (!value) {
      return CommandOutcome::usage(fmt::format("\"{}\" is not a time: use dd/MM/yyyy HH:mm:ss", trimmed));
    }
    if (*value < 0 || *value > kClockMax) {
      return CommandOutcome::usage(fmt::format("{} is outside the logger's clock range", moment_text(*value)));
    }
  }
  auto c = connect_unlocked(options, services, console);
  if (!c) return c.error();
  if (!value) {
    value = kolven_link::diag::pc_clock_seconds(services.pc_clock());
    if (*value < 0 || *value > kClockMax) return CommandOutcome::failed("The PC clock is out of range");
  }
  kc::write(console, "Setting KOLVEN time... ");
  if (auto set = c->link->set_clock(static_cast<std::uint32_t>(*value)); !set) {
    kc::status_line(console, kc::kStatusError, kc::kStepStatusColumn);
    return CommandOutcome::failed(kolven_link::error::fmt_link_error(set.error()));
  }
  kc::status_line(console, kc::kStatusOk, kc::kStepStatusColumn);
  const auto back = c->link->read_clock();
  if (!back) {
    return CommandOutcome::failed(
        fmt::format("The clock could not be read back: {}", kolven_link::error::fmt_link_error(back.error())));
  }
  kc::write(console, fmt::format("Logger time: {}", kolven_link::diag::clock_text(*back)));
  kc::write(console, "\n");
  return CommandOutcome::done(true);
}

CommandOutcome format_command(std::span<const CommandOption> options, const ConsoleServices& services,
                              Console& console) {
  const auto target = resolve_target(options);
  if (!target) return CommandOutcome::usage(target.error());
  auto opened = open_target(*target, options, services, console);
  if (!opened) return opened.error();
  auto& link = *opened->first.link;
  const auto settle = services.format_settle_time();
  kc::write(console, "Clearing KOLVEN storage...");
  const auto status = link.format_card(1, {});
  // The card is busy for a while after the command, whatever it answered.
  std::this_thread::sleep_for(settle);
  const bool ok = status && *status == 0;
  kc::status_line(console, ok ? kc::kStatusOk : kc::kStatusError, kc::kStepStatusColumn);
  if (!status) {
    kc::write(console, kolven_link::error::fmt_link_error(status.error()));
    kc::write(console, "\n");
  } else if (*status != 0) {
    kc::write(console, fmt::format("Error code: {}", *status));
    kc::write(console, "\n");
  }
  return CommandOutcome::done(ok);
}

CommandOutcome configure_command(std::span<const CommandOption> options, const ConsoleServices& services,
                                 Console& console) {
  const auto path = input_path(options, "the configuration file");
  if (!path) return path.error();
  // The extension: after the last "."; a name whose only "." leads has none.
  const auto name = path->filename().string();
  const auto dot = name.rfind('.');
  const std::string extension =
      (dot == std::string::npos || dot == 0 || name == "..") ? std::string() : text::to_lower(name.substr(dot + 1));
  if (extension != "zvc") return CommandOutcome::usage("Input file type not supported");
  const auto target = resolve_target(options);
  if (!target) return CommandOutcome::usage(target.error());

  // Every refusal says what is wrong, then in plain words (as the desktop
  // program does), and that the logger was not touched.
  const auto not_valid = [&](std::string_view technical, std::string_view words) {
    return CommandOutcome::failed(fmt::format("{} is not a valid configuration: {}\n{} {}", path->string(),
                                              technical, words, kolven_link::firmware_refusal::kNothingSent));
  };
  auto bytes = read_input_bytes(*path, kMaxConfigurationFileBytes);
  if (!bytes) {
    if (bytes.error().error == std::errc::no_such_file_or_directory) {
      return not_valid("file does not exist", "There is no such file.");
    }
    return CommandOutcome::failed(fmt::format(fmt::runtime(kolven_link::firmware_refusal::kUnreadable),
                                              path->string(), bytes.error().text));
  }
  {
    // Checked in the bytes that were read: the file is read once.
    auto reader = zvd::reader::open_reader(
        zvd::reader::LogSource::memory(std::make_shared<const zvd::reader::Bytes>(bytes->begin(), bytes->end())),
        path->stem().string(), false);
    if (!reader) {
      const std::string technical = zvd::reader::open_error_text(reader.error());
      return not_valid(technical, haldora_config::load::zvc_fault_words(technical));
    }
  }
  // The reader takes the first damaged block for the end of the
  // configuration, which suits a log; the logger gets the whole file, so
  // every block of it must be sound.
  if (auto checked = haldora_config::load::check_zvc_blocks(*bytes); !checked) {
    const auto* zvd_error = checked.error().get_if<haldora_config::error::Zvd>();
    const std::string technical = zvd_error != nullptr ? zvd_error->text : checked.error().text();
    return not_valid(technical, haldora_config::load::zvc_fault_words(technical));
  }

  auto opened = open_target(*target, options, services, console);
  if (!opened) return opened.error();
  auto& link = *opened->first.link;
  const kc::SendConfig send = [&link](std::span<const std::uint8_t> image, const kolven_link::Progress& progress) {
    return link.send_config(image, progress);
  };
  return CommandOutcome::done(kc::report_configuration_send(link, send, *bytes, console));
}

std::optional<std::uint16_t> firmware_part_number(std::span<const std::uint8_t> image) {
  if (image.size() < kFirmwareMinSize || image.size() > kFirmwareMaxSize) return std::nullopt;
  switch (image[0x10009]) {
    case 1: return 628;
    case 2: return 606;
    case 3: return 608;
    case 4: return 618;
    default: return std::nullopt;
  }
}

CommandOutcome reflash_command(std::span<const CommandOption> options, const ConsoleServices& services,
                               Console& console) {
  const auto path = input_path(options, "the firmware file");
  if (!path) return path.error();
  const auto target = resolve_target(options);
  if (!target) return CommandOutcome::usage(target.error());
  namespace fr = kolven_link::firmware_refusal;
  const auto bytes = read_input_bytes(*path, kMaxFirmwareFileBytes);
  if (!bytes) {
    return CommandOutcome::failed(fmt::format(fmt::runtime(fr::kUnreadable), path->string(), bytes.error().text));
  }
  // The same refusal, kind for kind, as the desktop program gives.
  if (const auto fault = fr::check_image_size(*bytes)) return CommandOutcome::failed(fr::size_fault_text(*fault));
  const auto part = firmware_part_number(*bytes);
  if (!part) return CommandOutcome::failed(fr::not_valid_text(fr::NotValidReason::NoMicroCode, bytes->size()));
  if (const auto reason = kolven_link::modem::check_firmware_image(*bytes, *part)) {
    return CommandOutcome::failed(fmt::format(fmt::runtime(fr::kDamaged), *reason));
  }
  const auto& image = *bytes;
  const auto le16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
  };
  kc::FirmwareToInstall firmware;
  firmware.image = image;
  firmware.major = le16(0x10000);
  firmware.minor = image[0x10002];
  firmware.patch = image[0x10003];

  auto opened = open_target(*target, options, services, console);
  if (!opened) return opened.error();
  auto& [connection, answerer] = *opened;
  const auto& micro = connection.identity.microcontroller;
  if (const auto refused = kolven_link::wifi::check_firmware_micro(
          *part, micro.has_value(), micro ? static_cast<std::int16_t>(*micro) : std::int16_t{0})) {
    return CommandOutcome::failed(*refused + "\n" + fr::kNothingSent);
  }
  // The logger restarts after the update: the flow opens the same one again.
  const LoggerTarget reconnect_target = *target;
  const std::string serial = connection.identity.serial_number;
  const kc::ReopenLogger reopen = [&services, reconnect_target, serial] {
    return services.reopen_logger(reconnect_target, serial);
  };
  // Stopped before the upload: nothing has changed on the logger.
  if (interrupt::received_signal() != 0) return CommandOutcome::failed("Nothing was sent to the logger.");
  const auto signer = answerer.signer();
  const bool ok = kc::run_firmware_update(connection.link, firmware, connection.identity.serial_text, reopen,
                                          services.reflash_timing(), &signer, console);
  // An update is never broken off (a logger left half-flashed may not
  // start): a stop signal that came meanwhile does not hide how it ended.
  interrupt::keep_outcome();
  return CommandOutcome::done(ok);
}

}  // namespace haldora_cli::logger
