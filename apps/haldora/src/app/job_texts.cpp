#include "app/job_texts.hpp"

#include <string>

namespace haldora::app {

i18n::Text worker_stopped_text(std::string_view label) {
  return i18n::Text::trf(kWorkerStoppedPattern, i18n::Text::known(std::string(label)));
}

std::optional<i18n::Text> worker_stopped_shown(std::string_view text) {
  if (!text.ends_with(kWorkerStoppedSuffix)) return std::nullopt;
  return worker_stopped_text(text.substr(0, text.size() - kWorkerStoppedSuffix.size()));
}

}  // namespace haldora::app
