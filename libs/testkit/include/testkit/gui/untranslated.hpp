#pragma once
// The check for English left in the Chinese program, over the texts a frame
// drew (`drawn_runs`): a run of two or more Latin letters is untranslated
// unless it is on the one list of words that stay Latin in both languages
// (units, format and bus names, product names), belongs to a token shaped
// like a file name, path, address or number, or is a word the scene itself
// put on the screen (user data).

#include <imgui.h>

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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


namespace testkit::gui {

// The words of the English program's own texts, lower case, four letters or
// more: every run of Latin letters in the string literals of the C++ files
// under `roots` (comments left out) and in the keys of the JSON catalogs
// among them. A drawn Chinese text holding one of these is English the
// program brought with it, not a name the user or the logger gave.
std::set<std::string, std::less<>> english_words_of(std::span<const std::filesystem::path> roots);

// The words of `text` that are English of the program: runs of four or more
// Latin letters in `english` (compared in lower case), outside tokens shaped
// like a file name, path, address, identifier or number; in order.
std::vector<std::string> english_words(std::string_view text, const std::set<std::string, std::less<>>& english);

// How one row of an allow table lets a drawn text through.
enum class AllowedAs {
  word,    // the word itself, wherever it stands (a name the scene gave)
  start,   // a drawn line beginning with the text
  line,    // a drawn line that is exactly the text
  within,  // a drawn line holding the text anywhere
};

// One row of the allow table: in the pictures whose name begins with
// `scene` (every picture when empty), `text` is let through as `as` says,
// for `reason`.
struct AllowRow {
  std::string_view scene;
  AllowedAs as;
  std::string_view text;
  std::string_view reason;
};

// Whether a row with this `scene` stands for the picture named `picture`:
// by whole words of the name's start ("41_export" for "41_export_window_zh"
// but not for "41_exports"); "*" for every picture, an empty scene for none.
bool row_names_picture(std::string_view row_scene, std::string_view picture);

// The texts drawn in Chinese between two pictures, judged when the picture
// is kept: each one holding English of the program that no row of the
// table lets through is a finding; each row that let a finding through is
// marked used.
class DrawnEnglish {
 public:
  DrawnEnglish(std::span<const AllowRow> rows, std::set<std::string, std::less<>> english)
      : rows_(rows), english_(std::move(english)), used_(rows.size(), false) {}

  // Reads one frame's texts.
  void collect(const ImDrawData& data, const ImFontAtlas& atlas);
  // The texts collected since the last call that hold English not let
  // through for `scene`, each once, in the order first drawn.
  std::vector<std::string> take_findings(std::string_view scene);
  // Row i let something through since the start.
  const std::vector<bool>& used() const { return used_; }

 private:
  std::span<const AllowRow> rows_;
  std::set<std::string, std::less<>> english_;
  std::vector<bool> used_;
  std::vector<std::string> texts_;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace testkit::gui
