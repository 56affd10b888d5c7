#pragma once
// Every kept picture's texts fit their places: the frame's draw lists are
// read back and each text a clip or the display's edge cuts, each two texts
// of one window drawn into each other, each text its window hides under a
// box drawn after it, and each wrapped line that starts with a closing mark,
// fail the scene, naming it and the texts.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/gui/text_fit.hpp"

namespace screens {

// A text with its spaces left out (fault lines join a run's words).
inline std::string without_spaces(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ') out += c;
  return out;
}

// The faults of the current frame's texts, a line each: cut, drawn into
// each other, hidden under a box drawn after them, a wrapped line starting
// with a closing mark.
inline std::vector<std::string> text_faults_of_the_frame() {
  std::vector<std::string> faults = testkit::gui::text_fit_faults();
  for (const auto& more : {testkit::gui::text_overlap_faults(), testkit::gui::text_cover_faults(),
                     testkit::gui::line_start_mark_faults()})
    faults.insert(faults.end(), more.begin(), more.end());
  return faults;
}

// Fails the scene for each fault; `where` follows the scene's name in the
// failure (the size it was laid out at).
inline void expect_no_text_faults(const std::string& scene, const std::vector<std::string>& faults,
                                  const std::string& where = "") {
  for (const std::string& fault : faults) ADD_FAILURE() << scene << where << ": " << fault;
}

inline void expect_texts_fit(const std::string& scene) { expect_no_text_faults(scene, text_faults_of_the_frame()); }

}  // namespace screens
