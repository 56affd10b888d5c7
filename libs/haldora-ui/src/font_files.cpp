// Reading the form and list font files: the Windows fonts folder rule first,
// this system's substitutes where it yields no file.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "haldora/editors/winforms/fonts.hpp"

namespace haldora::editors::winforms {
namespace {

// Whether FreeType opens face `face` of the bytes as a scalable font.
bool is_font(const std::vector<std::uint8_t>& bytes, int face) {
  // Each call has its own FreeType library, so no FreeType state is shared between calls. The
  // memory face refers to the bytes without copying them, which is fine here because it is closed
  // before returning.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face opened = nullptr;
  // The order matters: FT_IS_SCALABLE reads through the face pointer, which is set only if opening
  // succeeded.
  const bool ok = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), face, &opened) == 0 &&
                  FT_IS_SCALABLE(opened);
  if (opened != nullptr) FT_Done_Face(opened);
  FT_Done_FreeType(library);
  return ok;
}

// The file in the fonts folder wins and is always read as face 0. The substitute is tried only
// after that fails, with its own face number. If neither can be read, the result is empty and the
// installer skips that entry.
gui::FontBytes read_with_substitute(const FontFileRule& rule, const std::filesystem::path& folder,
                                    std::string_view file, const FontFileRef& substitute) {
  if (auto bytes = rule.read(folder / std::string(file), 0)) return {std::move(bytes), 0};
  if (!substitute.path.empty()) {
    if (auto bytes = rule.read(substitute.path, substitute.face)) return {std::move(bytes), substitute.face};
  }
  return {};
}

gui::FontBytes read_ref(const FontFileRule& rule, const FontFileRef& ref) {
  if (ref.path.empty()) return {};
  if (auto bytes = rule.read(ref.path, ref.face)) return {std::move(bytes), ref.face};
  return {};
}

}  // namespace

// Every failure ends in a null pointer rather than an exception from the file checks: a missing or
// irregular file, an empty one, one above the limit, a short read, or bytes FreeType cannot open
// as a scalable font.
std::shared_ptr<const std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path, int face,
                                                                 std::uintmax_t limit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // Checked before the buffer is allocated, so the limit also bounds the memory used.
  if (ec || size == 0 || size > limit) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
  // A file that changed under us reads short: not the font it claimed to be.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return nullptr;
  if (!is_font(*bytes, face)) return nullptr;
  return bytes;
}

// Connects the rule to the real environment and disk. The readers below reach both only through
// these two functions, so a rule with other functions changes where fonts come from.
FontFileRule FontFileRule::system() {
  FontFileRule rule;
  rule.environment = [](const char* name) -> std::optional<std::string> {
    // Copied into a string because the buffer returned by getenv can change after later
    // environment calls.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
  };
  rule.read = [](const std::filesystem::path& path, int face) { return read_font_file(path, face); };
  const std::filesystem::path liberation = "/usr/share/fonts/truetype/liberation2";
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
  const std::filesystem::path carlito = "/usr/share/fonts/truetype/crosextra";
  const std::filesystem::path noto = "/usr/share/fonts/opentype/noto";
  // Entries are paired by index with kFormFontFiles in read_form_font_files, so the order is
  // significant: regular faces at 0, 2 and 4, bold ones at 1 and 3.
  rule.form_substitutes = {FontFileRef{liberation / "LiberationSans-Regular.ttf", 0},
                           FontFileRef{liberation / "LiberationSans-Bold.ttf", 0},
                           FontFileRef{dejavu / "DejaVuSans.ttf", 0}, FontFileRef{dejavu / "DejaVuSans-Bold.ttf", 0},
                           FontFileRef{dejavu / "DejaVuSans.ttf", 0}};
  rule.list_substitutes = {FontFileRef{carlito / "Carlito-Regular.ttf", 0},
                           FontFileRef{carlito / "Carlito-Bold.ttf", 0}};
  // Face 2 of the Noto Sans CJK collections is the Simplified Chinese one.
  rule.cjk_regular = {noto / "NotoSansCJK-Regular.ttc", 2};
  rule.cjk_bold = {noto / "NotoSansCJK-Bold.ttc", 2};
  return rule;
}

// Without WINDIR the usual Windows path is used. Where a backslash is no separator, that path
// names a relative folder which normally does not exist, so the reads fail and the substitutes
// take over.
std::filesystem::path font_folder(const FontFileRule& rule) {
  std::optional<std::string> base = rule.environment ? rule.environment("WINDIR") : std::nullopt;
  return std::filesystem::path(base.value_or("C:\\Windows")) / "Fonts";
}

FormFontFiles read_form_font_files(const FontFileRule& rule) {
  FormFontFiles files;
  const auto folder = font_folder(rule);
  for (std::size_t i = 0; i < files.families.size(); ++i) {
    files.families[i] = read_with_substitute(rule, folder, kFormFontFiles[i], rule.form_substitutes[i]);
  }
  // The Chinese faces are read straight from their configured paths; the Windows folder is not
  // tried for them.
  files.cjk_regular = read_ref(rule, rule.cjk_regular);
  files.cjk_bold = read_ref(rule, rule.cjk_bold);
  return files;
}

ListFontFiles read_list_font_files(const FontFileRule& rule) {
  ListFontFiles files;
  const auto folder = font_folder(rule);
  for (std::size_t i = 0; i < files.weights.size(); ++i) {
    files.weights[i] = read_with_substitute(rule, folder, kListFontFiles[i], rule.list_substitutes[i]);
  }
  return files;
}

// The files are read on the first call and kept until the process ends, so fonts added later go
// unnoticed. C++ makes this initialisation happen once even if several threads arrive together.
const FormFontFiles& process_form_font_files() {
  static const FormFontFiles files = read_form_font_files(FontFileRule::system());
  return files;
}

const ListFontFiles& process_list_font_files() {
  static const ListFontFiles files = read_list_font_files(FontFileRule::system());
  return files;
}

}  // namespace haldora::editors::winforms
