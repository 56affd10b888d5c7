// Internal Storage as a user meets it in either language: what the card's
// download reports is made on the download's thread, which runs in
// English, and still reads in the language shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "journey.hpp"

namespace {

using journeys::Journey;
using journeys::NetworkLogger;

// A logger whose one log on the card is not a log at all: the copy does
// not start with a log header, and the download stops.
testkit::emu::EmuSetup logger_with_junk_log() {
  testkit::emu::EmuSetup setup = journeys::zoz_logger(3333333);
  testkit::emu::EmuLog log;
  log.start_time = 1700000000;  // 2023-11-14 22:13:20 UTC
  log.value2 = log.start_time + 60;
  log.name = "JUNK";
  log.bytes.assign(2048, 0x5a);
  setup.partitions = {{log}};
  return setup;
}

// Everything drawn, run after run, without the blanks and line breaks that
// wrapping puts in or takes out.
std::string drawn_without_blanks(const Journey& j) {
  std::string all;
  for (const std::string& run : j.texts()) all += run;
  std::erase_if(all, [](unsigned char c) { return std::isspace(c) != 0; });
  return all;
}

bool shows_wrapped(const Journey& j, std::string text) {
  std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
  return drawn_without_blanks(j).find(text) != std::string::npos;
}

// The failure is asked for in Chinese and shown in Chinese, with the
// destination and the count in it; switched to English afterwards, the same
// box reads in English.
TEST(StorageJourney, ADownloadFailureFollowsTheLanguage) {
  NetworkLogger logger(logger_with_junk_log());
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  ASSERT_TRUE(j.until_shown("内部存储", "haldora_frame", 60));
  auto dialog = journeys::ask_zvd_download(j, "内部存储", "JUNK", "下载");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->title(), "日志另存为");
  const std::filesystem::path saved = j.home() / "home" / "junk.zvd";
  j.answer(*dialog, saved);

  const std::string chinese = "下载失败：" + saved.string() +
                              "：下载的数据不是以日志头开始的。记录仪发送的是其他数据而不是此日志，通常是之前中断的下载的剩余部分"
                              "（KOLVEN Zoz 在重启前会一直发送这些数据）。请将记录仪断电重启后重新下载（此前已保存 0 个日志）";
  ASSERT_TRUE(j.frames_until([&] { return shows_wrapped(j, chinese); }, "the failure in Chinese")) << j.shown();
  EXPECT_FALSE(shows_wrapped(j, "does not start with a log header")) << j.shown();
  EXPECT_FALSE(std::filesystem::exists(saved)) << "nothing saved";

  j.app().settings.language = haldora::i18n::UiLanguage::English;
  const std::string english = "Download failed: " + saved.string() +
                              ": the download does not start with a log header. The logger sent other data instead of "
                              "this log, usually the rest of an earlier download that was interrupted (a KOLVEN Zoz "
                              "keeps sending it until restarted). Power-cycle the logger and download again (0 log(s) "
                              "saved before this)";
  ASSERT_TRUE(j.frames_until([&] { return shows_wrapped(j, english); }, "the failure in English", 60)) << j.shown();
  EXPECT_FALSE(shows_wrapped(j, "下载失败")) << j.shown();
}

}  // namespace
