#pragma once
// Every kept picture's texts fit their places: the frame's draw lists are
// read back and each text a clip or the display's edge cuts, each two texts
// of one window drawn into each other, each text its window hides under a
// box drawn after it, and each wrapped line that starts with a closing mark,
// fail the scene, naming it and the texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/gui/text_fit.hpp"

namespace screens {

// Cuts the check found that are not mended yet: the picture's name up to its
// language suffix and the start of the cut text (spaces left out). Each one
// is a fault still to mend; every other cut fails its scene.
struct KnownCut {
  std::string_view scene;
  std::string_view text;
};
inline constexpr KnownCut kCutsNotMendedYet[] = {
    {"messages_periodic_link_panel", "CANStand"},
    {"messages_periodic_forwarding", "CANStand"},
    {"messages_periodic_pane", "CANStand"},
    {"messages_event_grids_scrolled", ""},
    {"messages_event_pane", ""},
    {"54_bus_editor_j1939", "SourceAddress"},
    // The 1600-pixel dock squeezed into 1280 pixels scrolls the card list
    // sideways; the scene's own run at 1280 checks the list at that size.
    {"device_panel_sizes_1600x1000", ""},
    // English labels of stored forms that run under the drop-down beside them.
};

inline std::string without_spaces(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ') out += c;
  return out;
}

inline bool known_cut(const std::string& scene, const std::string& fault) {
  // A fault line starts with the quoted text.
  const std::string text = without_spaces(fault.substr(1));
  return std::ranges::any_of(kCutsNotMendedYet, [&](const KnownCut& cut) {
    const bool same_scene = scene.starts_with(cut.scene) &&
                            (scene.size() == cut.scene.size() || scene[cut.scene.size()] == '_' ||
                             scene[cut.scene.size()] == '.');
    return same_scene && text.starts_with(cut.text);
  });
}

// One fault of the drawn texts of a frame, and whether a known cut may let
// it through (a wrapped line that starts with a closing mark never passes).
struct TextFault {
  std::string line;
  bool may_be_known = true;
};

// The faults of the current frame's texts: cut, drawn into each other,
// hidden under a box drawn after them, a wrapped line starting with a
// closing mark.
inline std::vector<TextFault> text_faults_of_the_frame() {
  std::vector<TextFault> faults;
  for (std::string& fault : testkit::gui::text_fit_faults()) faults.push_back({std::move(fault), true});
  for (std::string& fault : testkit::gui::text_overlap_faults()) faults.push_back({std::move(fault), true});
  for (std::string& fault : testkit::gui::text_cover_faults()) faults.push_back({std::move(fault), true});
  for (std::string& fault : testkit::gui::line_start_mark_faults()) faults.push_back({std::move(fault), false});
  return faults;
}

// Fails the scene for each fault that is not a known cut of it; `where`
// follows the scene's name in the failure (the size it was laid out at).
inline void expect_no_text_faults(const std::string& scene, const std::vector<TextFault>& faults,
                                  const std::string& where = "") {
  for (const TextFault& fault : faults)
    if (!fault.may_be_known || !known_cut(scene, fault.line)) ADD_FAILURE() << scene << where << ": " << fault.line;
}

inline void expect_texts_fit(const std::string& scene) { expect_no_text_faults(scene, text_faults_of_the_frame()); }

}  // namespace screens
