#include <gtest/gtest.h>

#include "dock/area.hpp"
#include "dock/floating.hpp"
#include "dock/frame_helpers.hpp"
#include "dock/pane_frame.hpp"
#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "dock_area_harness.hpp"
#include "haldora/i18n.hpp"

namespace {

using namespace haldora::dock;
using namespace dock_test;

constexpr PaneKind kSummary = pane(PaneTag::Summary);
constexpr PaneKind kExport = pane(PaneTag::ExportSettings);

// Tools | document, over the whole 1000 × 600 display.
void tools_and_document(DockState& state, std::vector<PaneKind> tools, std::vector<PaneKind> documents) {
  state.tree = split(SplitDirection::Horizontal, SplitRule::First, 300, dock_test::tabs(tools), document(documents));
  for (const PaneKind& p : tools) state.places[p] = TabPlace::Docked;
  for (const PaneKind& p : documents) state.places[p] = TabPlace::Docked;
}

const LeafRect* leaf_showing(const DockState& state, const PaneKind& pane) {
  for (const LeafRect& leaf : state.layout.leaves)
    if (leaf.shown == pane) return &leaf;
  return nullptr;
}

TEST(DockArea, HiddenPaneClosedAtTheStartOfTheNextFrameOnce) {
  AreaHarness area;
  tools_and_document(area.state, {kTools}, {kLive});
  area.live.streaming = true;
  area.frame();
  reset_to_default(area.state);  // hides Live: its close is queued
  ASSERT_FALSE(area.state.closed_panes.empty());
  EXPECT_FALSE(area.live.stop_requested);
  area.frame();
  EXPECT_TRUE(area.live.stop_requested);
  EXPECT_EQ(area.live.status, "Stopping…");
  EXPECT_TRUE(area.state.closed_panes.empty());
  area.live.stop_requested = false;
  area.frame();
  EXPECT_FALSE(area.live.stop_requested);
}

TEST(DockArea, EmptyDocumentAreaAndToolStrip) {
  AreaHarness area;
  tools_and_document(area.state, {kTools, kLibrary}, {});
  area.frame();
  const ImDrawData& data = area.frame();
  const ImRect document = area.state.layout.document_rect;
  ASSERT_GT(document.GetWidth(), 0.0f);
  EXPECT_TRUE(filled(data, document, colour(0xF5F5F5)));
  // Two shown tabs: a strip at the bottom of the leaf, the frame ends above.
  const LeafRect* tools = leaf_showing(area.state, kTools);
  ASSERT_NE(tools, nullptr);
  const ImRect strip(tools->rect.Min.x, tools->rect.Max.y - 21.0f, tools->rect.Max.x, tools->rect.Max.y);
  EXPECT_TRUE(filled(data, strip, colour(0xEFEFF2)));

  // One shown tab: no strip.
  AreaHarness single;
  tools_and_document(single.state, {kTools}, {});
  single.frame();
  const ImDrawData& one = single.frame();
  const LeafRect* alone = leaf_showing(single.state, kTools);
  ASSERT_NE(alone, nullptr);
  EXPECT_FALSE(painted_at(one, ImVec2(alone->rect.Min.x, alone->rect.Max.y - 21.0f), colour(0xEFEFF2)));
}

}  // namespace
