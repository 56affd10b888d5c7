#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dock/registry.hpp"
#include "dock/state.hpp"

namespace {

using haldora::app::describe;
using haldora::app::pane_at;
using haldora::app::pane_registry;
using haldora::app::PanePlace;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;

TEST(PaneRegistry, EveryKindIsDescribedOnceInTagOrder) {
  unsigned expected = static_cast<unsigned>(PaneTag::Projects);
  for (const auto& description : pane_registry()) {
    EXPECT_EQ(static_cast<unsigned>(description.tag), expected);
    EXPECT_FALSE(description.id.empty());
    ++expected;
  }
  EXPECT_EQ(expected, static_cast<unsigned>(PaneTag::WebPortal) + 1);
}

TEST(PaneRegistry, StoredIdsAreUniqueAndReadBack) {
  std::set<std::string> ids;
  for (const PaneKind& pane : haldora::dock::standard_panes()) {
    const std::string id(haldora::dock::pane_id(pane));
    EXPECT_TRUE(ids.insert(id).second) << id;
    EXPECT_EQ(haldora::dock::pane_from_id(id), pane) << id;
  }
  EXPECT_EQ(ids.size(), haldora::dock::kStandardPaneCount);
}

TEST(PaneRegistry, EachDockedPlaceOfTheDefaultArrangementHasOnePane) {
  for (const PanePlace place : {PanePlace::LeftEdge, PanePlace::ToolColumn, PanePlace::ToolColumnLower,
                                PanePlace::ConfigurationColumn}) {
    int holders = 0;
    for (const auto& description : pane_registry()) holders += description.place == place ? 1 : 0;
    EXPECT_EQ(holders, 1) << static_cast<int>(place);
    EXPECT_EQ(describe(pane_at(place)).place, place);
  }
}

TEST(PaneRegistry, TagOutsideTheTableGetsAnEmptyDescription) {
  const auto& none = describe(haldora::dock::kNoPane);
  EXPECT_TRUE(none.id.empty());
  EXPECT_EQ(none.body, nullptr);
}

}  // namespace
