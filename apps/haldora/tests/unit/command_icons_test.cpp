// The pictures of the tool palette, the scheme's chips, the main tool strip
// and the registered commands, read from the program's own tables: each
// means what it shows, so two different things never share a drawing, and
// one item has one picture wherever it is drawn.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "haldora/icons.hpp"
#include "project/scheme/section.hpp"
#include "project/tools.hpp"

namespace command_icons_test {

namespace hs = haldora::project::scheme;

// The drawing a picture name is made from (its SVG text, stored once per
// drawing); empty when the name has none.
std::vector<std::uint8_t> drawing_of(std::string_view name) {
  for (const haldora::icons::PictureRow& row : haldora::icons::embedded_svg_rows())
    if (row.name == name) return {row.data.begin(), row.data.end()};
  return {};
}

// Names whose drawing is already taken by another meaning are reported
// with both meanings.
void expect_one_meaning_per_drawing(const std::vector<std::pair<std::string, std::string>>& meaning_and_picture) {
  std::map<std::vector<std::uint8_t>, std::string> meaning_of;
  for (const auto& [meaning, picture] : meaning_and_picture) {
    const std::vector<std::uint8_t> drawing = drawing_of(picture);
    ASSERT_FALSE(drawing.empty()) << meaning << ": no picture " << picture;
    const auto [it, added] = meaning_of.emplace(drawing, meaning);
    EXPECT_TRUE(added || it->second == meaning)
        << "\"" << meaning << "\" (" << picture << ") is drawn like \"" << it->second << "\"";
  }
}

// What each tool adds, which is also what its caption names; the two
// "Log All" tools (CAN and LIN) are one meaning, as are Device and its
// hardware information.
std::string meaning_of_tool(haldora::project::ToolKind tool) {
  const std::string caption = haldora::project::tool_info(tool).caption;
  return caption == "HW Info" ? "Device" : caption;
}

TEST(CommandIcons, EveryToolOfThePaletteHasItsOwnDrawing) {
  std::vector<std::pair<std::string, std::string>> tools;
  for (haldora::project::ToolKind tool = 0; tool < haldora::scheme::kToolCount; ++tool)
    tools.emplace_back(meaning_of_tool(tool), haldora::project::tool_icon_name(tool));
  expect_one_meaning_per_drawing(tools);
}

TEST(CommandIcons, TheSchemeDrawsAnItemAsThePaletteDoes) {
  for (haldora::project::ToolKind tool = 0; tool < haldora::scheme::kToolCount; ++tool) {
    hs::SchemeEntry entry;
    entry.kind = haldora::project::tool_info(tool).adds;
    const std::vector<std::uint8_t> chip = drawing_of(hs::chip_image(entry));
    ASSERT_FALSE(chip.empty()) << hs::chip_image(entry);
    EXPECT_EQ(chip, drawing_of(haldora::project::tool_icon_name(tool)))
        << haldora::project::tool_info(tool).caption << ": " << hs::chip_image(entry) << " against "
        << haldora::project::tool_icon_name(tool);
  }
  // A bus and a bus whose hardware filters are on are told apart.
  hs::SchemeEntry bus{hs::kBusChip, false, 0, {}, 0};
  hs::SchemeEntry filtered = bus;
  filtered.hardware_filter = true;
  EXPECT_NE(drawing_of(hs::chip_image(bus)), drawing_of(hs::chip_image(filtered)));
}

TEST(CommandIcons, StripButtonsAndCommandsNeverShareADrawing) {
  std::vector<std::pair<std::string, std::string>> commands;
  for (const auto& group : haldora::app::main_tool_strip_groups())
    for (const auto& entry : group)
      if (!entry.icon.empty()) commands.emplace_back(entry.caption, entry.icon);
  for (const haldora::app::CommandDescription& command : haldora::app::command_registry())
    if (command.icon != nullptr) commands.emplace_back(command.text, command.icon);
  ASSERT_GE(commands.size(), 6u);
  expect_one_meaning_per_drawing(commands);
}

}  // namespace command_icons_test
