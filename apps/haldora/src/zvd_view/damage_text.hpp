#pragma once
// What a reading of a log lost or mended, as a text for the user that is
// written in the language shown when it is drawn: the reading thread hands
// over the counters, never the sentence.

#include <optional>

#include "haldora/i18n_text.hpp"
#include "zvd/reader/stats.hpp"

namespace haldora::zvd_view {

// The counters that are not 0, as one line (the parts of the log reader's
// own report, in its order); empty when all are 0.
i18n::Text damage_report_text(const zvd::reader::ReadStats& stats);

// "This log is damaged: …" when sectors were emptied, cut short or skipped;
// else "This log was read with corrections: …" when any counter is not 0;
// else none.
std::optional<i18n::Text> damage_note(const zvd::reader::ReadStats& stats);

}  // namespace haldora::zvd_view
