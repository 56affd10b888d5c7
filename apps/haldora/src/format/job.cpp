// The format job: one format command, then a fixed wait while the logger
// rebuilds its card, whatever status it answered.

#include <thread>

#include "format/format.hpp"

namespace haldora::format {

std::chrono::nanoseconds settle_time(const PartitionLayout& layout) {
  return layout ? std::chrono::nanoseconds(kTableSettle) : std::chrono::nanoseconds(kSingleSettle);
}

FormatJobResult format_job(kolven_link::LoggerLink& link, const PartitionLayout& layout,
                           std::chrono::nanoseconds settle, const kolven_link::Sleeper& sleeper) {
  // Without partition support the link would quietly send the plain format;
  // the user asked for a table, so nothing is sent.
  if (layout && link.get_link_flags().feature_level == 0) return std::unexpected(i18n::Text::tr(kNoPartitionSupport));
  const std::vector<std::uint8_t> table = layout.value_or(std::vector<std::uint8_t>{});
  const auto status = link.format_card(1, table);
  if (!status) {
    // The link's own reason stays as the link gives it.
    return std::unexpected(
        i18n::Text::trf("Application was unable to complete the format! ({})", i18n::Text::verbatim(status.error().text())));
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(settle);
  if (sleeper) sleeper(wait);
  else std::this_thread::sleep_for(wait);
  if (*status != 0) {
    return std::unexpected(i18n::Text::trf("Application was unable to complete the format! (device status {})", *status));
  }
  return {};
}

void start_format_job(SdFormatWindow& window, Link link, PartitionLayout layout, const gui::GuiContextHandle& gui,
                      kolven_link::Sleeper sleeper) {
  struct Inputs {
    Link link;
    PartitionLayout layout;
    std::chrono::nanoseconds settle;
    kolven_link::Sleeper sleeper;
  };
  Running running;
  running.started = window.clock();
  const auto settle = settle_time(layout);
  file_picker::spawn_background_job(running.job, gui, std::string(kFormatLabel), false,
                                    Inputs{std::move(link), std::move(layout), settle, std::move(sleeper)},
                                    [](file_picker::JobArgs<Inputs, FormatJobResult> args) {
                                      Inputs& in = args.inputs;
                                      args.sender.send(format_job(*in.link, in.layout, in.settle, in.sleeper));
                                    });
  set_step(window, std::move(running), gui.get());
}

}  // namespace haldora::format
