#pragma once
// The check for English left in the Chinese program, over the texts a frame
// drew (`drawn_runs`): a run of two or more Latin letters is untranslated
// unless it is on the one list of words that stay Latin in both languages
// (units, format and bus names, product names), belongs to a token shaped
// like a file name, path, address or number, or is a word the scene itself
// put on the screen (user data).

#include <imgui.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testkit::gui {

// The words that stay Latin in the Chinese program.
const std::set<std::string, std::less<>>& latin_words();

// The runs of two or more Latin letters in `text` that are neither on
// `latin_words()` nor in `scene_words`, nor part of a file name, path,
// address or number; in order of appearance.
std::vector<std::string> untranslated_words(std::string_view text,
                                            const std::set<std::string, std::less<>>& scene_words = {});

// Collects the texts of the frames drawn in Chinese between two pictures and
// reports each one holding an untranslated word.
class UntranslatedTexts {
 public:
  // Words the scene put on the screen itself (signal names, file names,
  // texts it typed), allowed until `clear_scene_words`.
  void allow(std::string_view word) { scene_words_.emplace(word); }
  void clear_scene_words() { scene_words_.clear(); }
  // Texts shown in English in both languages on purpose (a drawn line that
  // begins with one is not reported), and data lines the scene put there.
  void allow_text(std::string_view start) { kept_texts_.emplace_back(start); }
  // A drawn line that is exactly this text (a short value such as "no",
  // which as a start would let through every line beginning with it).
  void allow_line(std::string_view line) { kept_lines_.emplace(line); }
  // A drawn line holding this text anywhere (a data line the scene put there
  // behind a prefix it does not choose, such as a log row's clock time).
  void allow_within(std::string_view part) { kept_parts_.emplace_back(part); }

  // Reads one frame's texts.
  void collect(const ImDrawData& data, const ImFontAtlas& atlas);
  // The texts collected since the last call that hold untranslated words,
  // each once, in the order first drawn; clears the collection.
  std::vector<std::string> take_findings();

 private:
  std::set<std::string, std::less<>> scene_words_;
  std::vector<std::string> kept_texts_;
  std::set<std::string, std::less<>> kept_lines_;
  std::vector<std::string> kept_parts_;
  std::vector<std::string> findings_;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace testkit::gui
