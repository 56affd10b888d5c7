#pragma once
// The form fonts and the form style. Five form families and two list
// families are installed into the context's font set under names of the
// program's own, each with the Chinese face behind it; the font files are
// read once per process from the Windows fonts folder rule, with this
// system's own faces standing in where that folder yields no file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/font_set.hpp"

namespace haldora::editors::winforms {

enum class FormFontFamily : std::uint8_t { MsSansSerif = 0, MsSansSerifBold = 1, SegoeUi = 2, SegoeUiBold = 3, Verdana = 4 };

inline constexpr std::array<std::string_view, 5> kFormFamilyNames = {
    "haldora-ms-sans-serif", "haldora-ms-sans-serif-bold", "haldora-segoe-ui", "haldora-segoe-ui-bold",
    "haldora-verdana"};
inline constexpr std::array<std::string_view, 5> kFormFontFiles = {"micross.ttf", "arialbd.ttf", "segoeui.ttf",
                                                                   "segoeuib.ttf", "verdana.ttf"};
inline constexpr std::array<std::string_view, 2> kListFamilyNames = {"haldora-calibri", "haldora-calibri-bold"};
inline constexpr std::array<std::string_view, 2> kListFontFiles = {"calibri.ttf", "calibrib.ttf"};
inline constexpr std::array<std::string_view, 2> kListCjkNames = {"haldora-cjk-calibri", "haldora-cjk-calibri-bold"};
inline constexpr std::string_view kCjkFormsRegular = "haldora-cjk-forms-regular";
inline constexpr std::string_view kCjkFormsBold = "haldora-cjk-forms-bold";

// A font file larger than this is never read (no font the forms use comes
// near it; a bigger file is not one of them).
inline constexpr std::uintmax_t kMaxFontFileBytes = 64ull << 20;

// Points to toolkit units: 8.25 points give 11.0.
constexpr float points_to_units(float points) { return points * 96.0f / 72.0f; }
// And back: 11.0 units are 8.25 points.
constexpr float units_to_points(float units) { return units * 72.0f / 96.0f; }

// A font file of this system and the face to use in it.
struct FontFileRef {
  std::filesystem::path path;
  int face = 0;
};

// Where the font files come from. The folder rule comes first: the folder
// named by WINDIR ("C:\Windows" when unset), then "Fonts", then the file
// name. Where it yields no file, the substitute of the same row is read.
struct FontFileRule {
  std::function<std::optional<std::string>(const char*)> environment;
  // Reads a whole font file and checks it; nothing when it is missing, too
  // large or not a font with that face.
  std::function<std::shared_ptr<const std::vector<std::uint8_t>>(const std::filesystem::path&, int)> read;
  std::array<FontFileRef, 5> form_substitutes;
  std::array<FontFileRef, 2> list_substitutes;
  // The Chinese face: weight 400 for regular families, 600 for bold ones.
  // The toolkit sets no variation axes, so each weight is its own file.
  FontFileRef cjk_regular;
  FontFileRef cjk_bold;

  // This system's rule: the process environment, `read_font_file`, and the
  // Liberation, DejaVu, Carlito and Noto CJK faces of Debian's packages.
  static FontFileRule system();
};

// The whole file when it is at most `limit` bytes and FreeType opens face
// `face` of it; nothing otherwise.
std::shared_ptr<const std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path, int face,
                                                                 std::uintmax_t limit = kMaxFontFileBytes);

// The folder a font file is looked for in under the rule.
std::filesystem::path font_folder(const FontFileRule& rule);

struct FormFontFiles {
  std::array<gui::FontBytes, 5> families;  // an entry without data is absent
  gui::FontBytes cjk_regular;
  gui::FontBytes cjk_bold;
};

struct ListFontFiles {
  std::array<gui::FontBytes, 2> weights;  // regular, bold
};

FormFontFiles read_form_font_files(const FontFileRule& rule);
ListFontFiles read_list_font_files(const FontFileRule& rule);

// The process-wide tables under the system rule, read once on first use.
const FormFontFiles& process_form_font_files();
const ListFontFiles& process_list_font_files();

// Replaces the process tables for one context (tests, and set-ups with
// fonts of their own). Has effect only before the context installs fonts.
void use_font_files(gui::GuiContext& context, std::shared_ptr<const FormFontFiles> forms,
                    std::shared_ptr<const ListFontFiles> list);

// The family at `points`. While the family is not in the context's fonts of
// this pass, the fonts are installed (they take effect from the next pass)
// and the proportional family at that size is returned.
gui::FontId form_font(gui::GuiContext& context, FormFontFamily family, float points);

// The list font at 15 units, or the 8.25-point form font (bold when asked)
// while that family is not usable.
gui::FontId list_font_text(gui::GuiContext& context, bool bold);

// The form look in the area's own style.
void apply_form_style(gui::DrawArea& area);

// The shared form flag (raised by haldora::common::context_flag and the OK
// button): false until raised.
bool shared_form_flag(gui::GuiContext& context);

}  // namespace haldora::editors::winforms
