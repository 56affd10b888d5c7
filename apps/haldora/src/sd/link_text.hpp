#pragma once
// The logger link's sentences as texts of this program: the English pattern
// is looked up in the catalog each time the text is shown and filled with
// the sentence's values, so a failure or a note made on a job's thread reads
// in the language shown, also after the user switches languages.

#include <functional>
#include <string>
#include <vector>

#include "haldora/i18n_text.hpp"
#include "kolven_link/sentence.hpp"

namespace haldora::sd {

// `shown`, when given, rewrites every text inside the sentence (the values
// shown as they are, and texts made elsewhere) before it is kept.
i18n::Text link_text(const kolven_link::Sentence& sentence,
                     const std::function<std::string(std::string)>& shown = {});
std::vector<i18n::Text> link_texts(const std::vector<kolven_link::Sentence>& sentences);

}  // namespace haldora::sd
