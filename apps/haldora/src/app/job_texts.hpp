#pragma once
// The text a job slot gives for a job that ended without sending its
// result: "<label>: worker stopped". The slot makes it in English; the GUI
// thread writes it out in the language shown, the label included, each time
// it is shown.

#include <optional>
#include <string_view>

#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"

namespace haldora::app {

// The job slots' own wording, for the program's jobs that keep no slot.
using file_picker::kWorkerStoppedPattern;
inline constexpr std::string_view kWorkerStoppedSuffix = ": worker stopped";

// "<label>: worker stopped" for a job's label: the catalog's text of the
// label when there is one (a label given in the language shown at the
// start stays as given).
i18n::Text worker_stopped_text(std::string_view label);

// The same for the English text a slot gave; none for any other text.
std::optional<i18n::Text> worker_stopped_shown(std::string_view text);

}  // namespace haldora::app
