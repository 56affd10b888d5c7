#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "editors/messages/list_operations.hpp"
#include "editors/messages/message_cell.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "testkit/gui/fake_textures.hpp"

namespace message_cells_test {

namespace msg = haldora::editors::messages;
namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using msg::OutputMessage;
using testkit::gui::vertices_of;
using Bytes = std::vector<std::uint8_t>;

struct CellTest : ui_test::FormTest {
  msg::GridCell cell{3, 5, ImRect({100.0f, 100.0f}, {220.0f, 122.0f}), wf::rgb(0x000000), 0, 1, false};
  ImVec2 centre{160.0f, 111.0f};
  OutputMessage row;
  std::string column = "colIdent";
  bool data_editable = true;
  bool event_grid = false;
  std::vector<bool> results;
  ImDrawData* last = nullptr;

  CellTest() {
    row.uid = 9;
    row.can_id = 0x7F;
    row.dlc = 8;
    row.data.assign(8, 0);
  }

  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    results.push_back(msg::message_cell(area, cell, column, row, data_editable, event_grid));
  };
  void pass() { last = &frame(draw); }
  bool changed_since(std::size_t from) const {
    for (std::size_t i = from; i < results.size(); ++i) {
      if (results[i]) return true;
    }
    return false;
  }
  void click(ImVec2 at) { ui.click(at, draw); }
  void key(ImGuiKey k) {
    ui.headless().press_key(k);
    pass();
    ui.headless().release_key(k);
    pass();
  }
  // Focus on the cell and clear its text.
  void clear() {
    click(centre);
    ui.headless().io().KeyCtrl = true;
    key(ImGuiKey_A);
    ui.headless().io().KeyCtrl = false;
    key(ImGuiKey_Backspace);
  }
  bool type(const char* text) {
    const std::size_t from = results.size();
    ui.headless().type(text);
    pass();
    return changed_since(from);
  }
  void leave() { click({600.0f, 500.0f}); }
  int red() const { return vertices_of(*last, wf::rgb(0xFF0000)).count; }
};

TEST_F(CellTest, TypingEditsTheRow) {
  // A stored row whose data is shorter than its length draws as it is and
  // is mended by its first edit.
  row.data = {1, 2};
  column = "colName";
  clear();
  EXPECT_TRUE(type("Pump"));
  EXPECT_EQ(row.name, "Pump");
  EXPECT_EQ(row.data, (Bytes{1, 2, 0, 0, 0, 0, 0, 0}));
  leave();

  column = "colIdent";
  clear();
  struct Step {
    const char* typed;
    std::uint32_t id;
  };
  for (const Step s : {Step{"1", 0x1}, Step{"F", 0x1F}, Step{"F", 0x1FF}}) {
    EXPECT_TRUE(type(s.typed)) << s.typed;
    EXPECT_EQ(row.can_id, s.id);
  }
  EXPECT_FALSE(type("F"));  // 0x1FFF is above the standard limit
  EXPECT_EQ(row.can_id, 0x1FFu);
  pass();
  EXPECT_GT(red(), 0);
  leave();

  column = "colRxIdent";
  clear();
  type("7E8");
  EXPECT_EQ(row.rx_ident, 0x7E8u);
  EXPECT_EQ(row.can_id, 0x1FFu);
  leave();

  column = "colData";
  clear();
  EXPECT_TRUE(type("01 0 2 03"));
  EXPECT_EQ(row.data, (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(type("0"));  // an odd digit count
  EXPECT_EQ(row.data, (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
}

TEST_F(CellTest, IdentifierTextLastsUntilTheFieldChangesElsewhere) {
  clear();
  type("800");
  EXPECT_EQ(row.can_id, 0x7Fu);
  leave();
  for (int i = 0; i < 3; ++i) pass();
  EXPECT_GT(red(), 0) << "the refused text stays";
  EXPECT_EQ(row.can_id, 0x7Fu);

  row.can_id = 0x123;  // changed elsewhere
  pass();
  EXPECT_EQ(red(), 0);
  row.can_msg_type = 1;  // the limit moves, but the old text is gone
  pass();
  EXPECT_EQ(row.can_id, 0x123u);
}

TEST_F(CellTest, IdentifierTextIsReadAgainWhenTheTypeMovesTheLimit) {
  clear();
  type("800");
  leave();
  pass();
  EXPECT_GT(red(), 0);
  row.can_msg_type = 1;
  const std::size_t from = results.size();
  pass();
  EXPECT_TRUE(changed_since(from));
  EXPECT_EQ(row.can_id, 0x800u);
  EXPECT_EQ(red(), 0);
}

TEST_F(CellTest, NumberBoxesKeepTheirMinimum) {
  struct Case {
    const char* column;
    const char* typed;
    bool red;
    std::uint32_t OutputMessage::*field32;
    std::uint16_t OutputMessage::*field16;
    std::uint32_t value;
  };
  row.period = 100;
  row.delay = 5;
  row.timeout = 50;
  row.attempts = 3;
  row.is_child = true;  // the periodic grid's delay needs a linked row; its period then none
  const Case cases[] = {
      {"colRepDelay", "0", false, &OutputMessage::delay, nullptr, 0},
      {"colTimeOut", "0", false, &OutputMessage::timeout, nullptr, 0},
      {"colAttempt", "70000", true, nullptr, &OutputMessage::attempts, 3},
      {"colAttempt", "65535", false, nullptr, &OutputMessage::attempts, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.typed);
    column = c.column;
    clear();
    type(c.typed);
    pass();
    EXPECT_EQ(red() > 0, c.red);
    EXPECT_EQ(c.field32 ? row.*c.field32 : row.*c.field16, c.value);
    leave();
  }
  row.is_child = false;
  column = "colPeriod";
  clear();
  type("0");
  pass();
  EXPECT_GT(red(), 0);
  EXPECT_EQ(row.period, 100u);
}

TEST_F(CellTest, BitRateSwitchOnlyOnCanFd) {
  column = "colBRS";
  row.brs = true;  // a classic row from a stored project
  const std::size_t from = results.size();
  click(centre);
  EXPECT_TRUE(row.brs);
  EXPECT_FALSE(changed_since(from));
  row.can_msg_type = 2;
  click(centre);
  EXPECT_FALSE(row.brs);
  EXPECT_TRUE(changed_since(from));
}

TEST_F(CellTest, ReadOnlyDataIsGrey) {
  column = "colData";
  data_editable = false;
  row.data = {0xA1, 0x02};
  pass();
  pass();
  const auto grey = vertices_of(*last, wf::rgb(0xD3D3D3));
  ASSERT_GT(grey.count, 0);
  EXPECT_EQ(grey.min.x, 100.0f);
  EXPECT_EQ(grey.max.x, 220.0f);
  EXPECT_GT(vertices_of(*last, wf::rgb(0x000000)).count, 0);  // the bytes' text
  clear();
  type("FF");
  EXPECT_EQ(row.data, (Bytes{0xA1, 0x02}));
}

// A loader that gives every picture address one small texture.
class AnyPicture final : public haldora::gui::TextureLoader {
 public:
  std::string_view id() const override { return "any-picture"; }
  haldora::gui::TextureLoad load(haldora::gui::GuiContext& context, std::string_view address,
                                 const haldora::gui::TextureOptions& options, const haldora::gui::SizeHint&) override {
    if (!texture_) {
      const std::uint8_t white[4] = {255, 255, 255, 255};
      texture_ = haldora::gui::upload_texture(context.texture_manager(), std::string(address), 1, 1, white, options);
    }
    return haldora::gui::TextureLoad::ready(texture_, 1.0f, 1.0f);
  }
  void forget(std::string_view) override {}
  void forget_all() override {}
  void end_pass(std::uint64_t) override {}
  std::size_t byte_size() const override { return 4; }

 private:
  haldora::gui::TextureHandle texture_;
};

Bytes png_of(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const std::uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  b.insert(b.end(), {8, 6, 0, 0, 0});
  return b;
}

TEST_F(CellTest, PicturesAtTheirSizeOrFillingTheCell) {
  ui.context().set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
  ui.context().add_texture_loader(std::make_shared<AnyPicture>());
  auto table = std::make_shared<wf::PictureTable>();
  (*table)["pic/small"] = png_of(7, 5);
  (*table)["pic/blob"] = Bytes(10, 0x89);
  wf::use_pictures(ui.context(), table);
  struct Case {
    const char* name;
    ImVec2 size;
  };
  for (const Case c : {Case{"pic/small", {7.0f, 5.0f}}, Case{"pic/blob", {120.0f, 22.0f}}}) {
    SCOPED_TRACE(c.name);
    const ImDrawData& data = frame([&](DrawArea& area) { msg::draw_cell_icon(area, cell.rect, c.name); });
    const auto drawn = vertices_of(data, IM_COL32_WHITE);
    ASSERT_GT(drawn.count, 0);
    EXPECT_EQ(drawn.max.x - drawn.min.x, c.size.x);
    EXPECT_EQ(drawn.max.y - drawn.min.y, c.size.y);
    // Centred.
    EXPECT_NEAR((drawn.min.x + drawn.max.x) * 0.5f, 160.0f, 0.5f);
    EXPECT_NEAR((drawn.min.y + drawn.max.y) * 0.5f, 111.0f, 0.5f);
  }

  // The link picture only on a row linked to the one above.
  column = "colLinked";
  pass();
  EXPECT_EQ(vertices_of(*last, IM_COL32_WHITE).count, 0);
  row.is_child = true;
  pass();
  EXPECT_GT(vertices_of(*last, IM_COL32_WHITE).count, 0);
}

TEST_F(CellTest, PendingMessageStaysUntilAnswered) {
  std::optional<std::string> pending = "Nothing to export.";
  auto show = [&](DrawArea& area) { msg::show_pending_message(area.context(), 77, pending); };
  const ImU32 error_red = wf::rgb(0xE81123);
  frame(show);  // the window is placed in its first frame
  for (int i = 0; i < 4; ++i) {
    const ImDrawData& data = frame(show);
    EXPECT_GT(vertices_of(data, error_red).count, 0) << i;
    EXPECT_TRUE(pending) << i;
  }
  ui.headless().press_key(ImGuiKey_Enter);
  frame(show);
  ui.headless().release_key(ImGuiKey_Enter);
  frame(show);
  EXPECT_FALSE(pending);
  EXPECT_EQ(vertices_of(frame(show), error_red).count, 0);
}

}  // namespace message_cells_test
