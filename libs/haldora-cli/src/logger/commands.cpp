#include <fmt/format.h>

#include "haldora_cli/logger.hpp"
#include "haldora_cli/text.hpp"
#include "kolven_link/console.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/error.hpp"

namespace haldora_cli::logger {

namespace diag = kolven_link::diag;

namespace {

// The report as text, every value shown with its control characters
// escaped: names, versions and error texts come from the logger.
std::string report_text(std::vector<diag::ReportSection> sections) {
  for (auto& section : sections) {
    for (auto& row : section.rows) row.value = text::visible(row.value);
  }
  return diag::print_rows(sections);
}

}  // namespace

CommandOutcome info_command(std::span<const CommandOption> options, const ConsoleServices& services,
                            Console& console) {
  auto c = connect(options, services, console);
  if (!c) return c.error();
  const auto info = diag::gather_info(*c->link, c->identity);
  std::optional<std::string> name;
  if (!c->identity.locked && info.config && info.config->size != 0) {
    auto found = c->link->find_config_log([](std::uint32_t, std::uint32_t) { return true; });
    if (!found) {
      name = diag::failure_text(kolven_link::error::fmt_link_error(found.error()));
    } else if (*found) {
      name = (*found)->name;
    }
  }
  kolven_link::console::write(
      console, report_text(diag::info_report(info, name ? std::optional<std::string_view>(*name) : std::nullopt)));
  if (c->identity.locked) return locked_failure(*c);
  return CommandOutcome::done(true);
}

CommandOutcome diag_command(std::span<const CommandOption> options, const ConsoleServices& services,
                            Console& console) {
  const bool nfc = std::any_of(options.begin(), options.end(), [](const auto& o) { return o.name == "NFC"; });
  auto c = connect_unlocked(options, services, console);
  if (!c) return c.error();
  auto& link = *c->link;
  const auto page3 = link.read_page(3);
  if (!page3) {
    return CommandOutcome::failed(
        fmt::format("The hardware page could not be read: {}", kolven_link::error::fmt_link_error(page3.error())));
  }
  const auto hardware = link.read_hardware_page();
  if (!hardware) {
    return CommandOutcome::failed(
        fmt::format("The hardware page could not be read: {}", kolven_link::error::fmt_link_error(hardware.error())));
  }
  diag::HardwarePage record;
  std::copy(hardware->begin(), hardware->end(), record.bytes.begin());
  std::copy(page3->begin(), page3->end(), record.bytes.begin() + 128);

  // Page 3 tells where the board type sits in the hardware page.
  std::optional<std::uint64_t> board;
  {
    const unsigned start = (unsigned{(*page3)[0]} + (*page3)[1]) % 256;
    unsigned width = (*page3)[2];
    if (width == 0) width = 1;
    if (width > 8) width = 8;
    if (start + width <= 128) {
      std::uint64_t v = 0;
      for (unsigned i = 0; i < width; ++i) v |= std::uint64_t{(*hardware)[start + i]} << (8 * i);
      board = v;
    }
  }

  std::optional<diag::ReadOr<diag::NfcState>> nfc_result;
  const bool check_nfc = nfc && board == 3u;
  if (check_nfc) {
    auto state = diag::read_nfc_state(link);
    if (state) {
      nfc_result = *state;
    } else {
      nfc_result = std::unexpected(kolven_link::error::fmt_link_error(state.error()));
    }
  }
  kolven_link::console::write(
      console, report_text({diag::hardware_page_report(record), diag::nfc_reader_rows(&record, nfc_result)}));
  if (nfc && !check_nfc) {
    kolven_link::console::write(console, "This board has no NFC reader; nothing was sent to the logger.");
    kolven_link::console::write(console, "\n");
  }
  const bool failed = check_nfc && !nfc_result->has_value();
  return CommandOutcome::done(!failed);
}

}  // namespace haldora_cli::logger
