// The form fonts, the list fonts, the form style and the shared form flag.

#include "haldora/editors/winforms/fonts.hpp"

#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"

namespace haldora::editors::winforms {
namespace {

// Fixed ids of this module's per-context memory items.
constexpr std::uint64_t kFormFontsInstalledId = 0x68616c2d66666e74ull;
// One flag per weight, regular at 0 and bold at 1, so each weight is installed when it is first
// asked for.
constexpr std::uint64_t kListFontsInstalledId[2] = {0x68616c2d6c666e30ull, 0x68616c2d6c666e31ull};
constexpr std::uint64_t kFontFilesId = 0x68616c2d66696c65ull;

// Font files supplied for one context. A null member means the process-wide files are used for
// that half, so either can be replaced alone.
struct FontFileTables {
  std::shared_ptr<const FormFontFiles> forms;
  std::shared_ptr<const ListFontFiles> list;
};

// The returned reference may point into the table copied to held, so the caller must keep held
// alive for as long as it uses the files. An unset table falls back to the process-wide files.
const FormFontFiles& form_files(gui::GuiContext& context, FontFileTables& held) {
  held = context.memory().read<FontFileTables>(kFontFilesId).value_or(FontFileTables{});
  return held.forms ? *held.forms : process_form_font_files();
}

const ListFontFiles& list_files(gui::GuiContext& context, FontFileTables& held) {
  held = context.memory().read<FontFileTables>(kFontFilesId).value_or(FontFileTables{});
  return held.list ? *held.list : process_list_font_files();
}

// Covers both forms of a missing font: no buffer at all, or one of zero length.
bool present(const gui::FontBytes& bytes) { return bytes.data && !bytes.data->empty(); }

void install_form_fonts(gui::GuiContext& context) {
  if (context.memory().read<bool>(kFormFontsInstalledId).value_or(false)) return;
  // Set before any work, so missing files are not looked for again on each later call.
  context.memory().insert(kFormFontsInstalledId, true);
  FontFileTables held;
  const FormFontFiles& files = form_files(context, held);
  gui::FontSet& fonts = context.fonts();
  for (std::size_t i = 0; i < files.families.size(); ++i) {
    if (!present(files.families[i])) continue;
    fonts.insert_font(kFormFamilyNames[i], files.families[i]);
    fonts.add_to_family(kFormFamilyNames[i], kFormFamilyNames[i], gui::FontPriority::Highest);
  }
  // The Chinese face is the last fallback of every family, so a family whose
  // file is missing still exists and draws in it.
  if (present(files.cjk_regular)) {
    fonts.insert_font(kCjkFormsRegular, files.cjk_regular);
    // Even positions in kFormFamilyNames take the regular Chinese face and odd ones the bold,
    // matching the order of the form files.
    for (std::size_t i : {0u, 2u, 4u}) fonts.add_to_family(kFormFamilyNames[i], kCjkFormsRegular, gui::FontPriority::Lowest);
  }
  if (present(files.cjk_bold)) {
    fonts.insert_font(kCjkFormsBold, files.cjk_bold);
    for (std::size_t i : {1u, 3u}) fonts.add_to_family(kFormFamilyNames[i], kCjkFormsBold, gui::FontPriority::Lowest);
  }
}

}  // namespace

// Replaces both halves of the table at once. Call it before the first form_font or list_font_text
// on this context: once the install flags are set, the files are not consulted again.
void use_font_files(gui::GuiContext& context, std::shared_ptr<const FormFontFiles> forms,
                    std::shared_ptr<const ListFontFiles> list) {
  context.memory().insert(kFontFilesId, FontFileTables{std::move(forms), std::move(list)});
}

gui::FontId form_font(gui::GuiContext& context, FormFontFamily family, float points) {
  auto index = static_cast<std::size_t>(family);
  if (index >= kFormFamilyNames.size()) index = 0;  // not a family: the form font
  const std::string_view name = kFormFamilyNames[index];
  const float size = points_to_units(points);
  // A family name is returned only when the font set already knows it. Otherwise the call starts
  // the installation and returns the size with an empty name, so callers should ask again each
  // time instead of keeping that first result.
  if (context.fonts().has_family(name)) return {size, name};
  install_form_fonts(context);
  return {size, {}};
}

// The list family has a fixed size of 15. Until it is available, or if its file is missing, the
// form font at 8.25 points stands in.
gui::FontId list_font_text(gui::GuiContext& context, bool bold) {
  const std::size_t w = bold ? 1 : 0;
  const std::string_view name = kListFamilyNames[w];
  if (context.fonts().has_family(name)) return {15.0f, name};
  if (!context.memory().read<bool>(kListFontsInstalledId[w]).value_or(false)) {
    context.memory().insert(kListFontsInstalledId[w], true);
    FontFileTables held_list;
    const ListFontFiles& list = list_files(context, held_list);
    // The Chinese fallback is added only together with the list face. Unlike the form families, a
    // list family with no file of its own is not created, which keeps the form font in use.
    if (present(list.weights[w])) {
      gui::FontSet& fonts = context.fonts();
      fonts.insert_font(name, list.weights[w]);
      fonts.add_to_family(name, name, gui::FontPriority::Highest);
      FontFileTables held_forms;
      const FormFontFiles& forms = form_files(context, held_forms);
      // Taken from the form files, since the list files hold no Chinese face.
      const gui::FontBytes& cjk = bold ? forms.cjk_bold : forms.cjk_regular;
      if (present(cjk)) {
        fonts.insert_font(kListCjkNames[w], cjk);
        fonts.add_to_family(name, kListCjkNames[w], gui::FontPriority::Lowest);
      }
    }
  }
  return form_font(context, bold ? FormFontFamily::MsSansSerifBold : FormFontFamily::MsSansSerif, 8.25f);
}

void apply_form_style(gui::DrawArea& area) {
  gui::AreaStyle& s = area.style();
  const ImU32 black = rgb(0x000000);
  // Asked for on each call, so the area moves to the named family once it is available.
  s.override_font = form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f);
  s.override_text_colour = black;
  // All four widget states get the same black stroke, so text does not change colour when hovered
  // or pressed.
  s.noninteractive_fg = {1.0f, black};
  s.inactive_fg = {1.0f, black};
  s.hovered_fg = {1.0f, black};
  s.active_fg = {1.0f, black};
  s.text_cursor = {1.0f, black};
  s.selection_fill = rgb(0x0078D7);
  s.selection_stroke = {1.0f, rgb(0xFFFFFF)};
  s.extreme_bg = rgb(0xFFFFFF);
  s.item_spacing = {0.0f, 0.0f};
  s.button_padding = {2.0f, 1.0f};
  s.interact_min_height = 13.0f;
}

// Looks at the flag through a plain read; take_context_flag uses take on the same item.
bool shared_form_flag(gui::GuiContext& context) {
  return context.memory().read<bool>(common::kSharedFormFlagId).value_or(false);
}

}  // namespace haldora::editors::winforms
