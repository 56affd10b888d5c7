// Failures that reach the user from work on other threads, met in one
// language and read again after a switch: each reads in the language shown,
// with its data as they came.

#include <gtest/gtest.h>

#include <string>

#include "haldora/i18n.hpp"
#include "journey.hpp"
#include "testkit/env_guard.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;

// The update check refuses a plain-http address (anyone on the way could
// choose the offer); the settings page names the refusal with the address.
// Switched to Chinese and opened again, the page says it all in Chinese.
TEST(UpdateLanguageJourney, ARefusedCheckFollowsTheLanguage) {
  Journey j;
  // Short, so that the line does not wrap in the page.
  const std::string address = "http://h/u";
  const testkit::EnvGuard update_url("HALDORA_UPDATE_URL", address);
  j.command(MenuActionKind::Settings);
  ASSERT_TRUE(j.until_shown("Check now", "Settings"));
  ASSERT_TRUE(j.click("Check now", "Settings"));
  ASSERT_TRUE(j.until_shown("could not check: the update address is not https: " + address, "Settings"))
      << j.shown();
  ASSERT_TRUE(j.click("Cancel", "Settings"));
  ASSERT_TRUE(j.until_gone("Check now", {}, 60));

  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  j.command(MenuActionKind::Settings);
  ASSERT_TRUE(j.until_shown("无法检查: 更新地址不是 https：" + address, {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("not https")) << j.shown();
}

}  // namespace
