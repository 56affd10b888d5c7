#include "haldora/i18n_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "haldora/i18n.hpp"
#include "haldora/i18n_dates.hpp"

namespace haldora::i18n {
namespace i18n_text_test {

struct Case {
  const char* what;
  Text text;
  std::string english;
  std::string chinese;
};

// Each kind of text, written out in either language from the same facts.
std::vector<Case> cases() {
  const Text damage = Text::join({Text::trf("{} damaged sector(s) ({} empty, {} cut short, {} skipped)", 3u, 1u, 2u, 0u),
                                  Text::trf("{} invalid CAN record(s) excluded before decoding", 4)},
                                 "; ");
  return {
      {"as given", Text::verbatim("Permission denied"), "Permission denied", "Permission denied"},
      {"a known sentence", Text::known("Opening cancelled"), "Opening cancelled", "已取消打开"},
      {"a sentence the catalog lacks", Text::known("disk error"), "disk error", "disk error"},
      {"a fixed text", Text::tr("just now"), "just now", "刚刚"},
      {"a number and a text", Text::trf("Merged {} logs into {}", 3, "/data/trip.zvd"),
       "Merged 3 logs into /data/trip.zvd", "已将 3 个日志合并为 /data/trip.zvd"},
      {"values the translation takes in another order",
       Text::trf("{} record(s) recovered from {} sector(s) with a wrong length", 7, 2),
       "7 record(s) recovered from 2 sector(s) with a wrong length", "从 2 个长度错误的扇区中恢复了 7 条记录"},
      {"a text inside a text, parts joined", Text::trf("This log is damaged: {}", damage),
       "This log is damaged: 3 damaged sector(s) (1 empty, 2 cut short, 0 skipped); 4 invalid CAN record(s) "
       "excluded before decoding",
       "此日志已损坏：3 个损坏的扇区（1 个为空，2 个被截短，0 个被跳过）；解码前排除了 4 条无效的 CAN 记录"},
      {"a system reason inside a translated frame", Text::trf("This file could not be read: {}", "Input/output error"),
       "This file could not be read: Input/output error", "无法读取此文件：Input/output error"},
      {"nothing to join", Text::join({}, "; "), "", ""},
      // Values that do not fill the pattern: the pattern itself, no throw.
      {"a pattern its values do not fill", Text::trf("Saved {} ({})", "trip.csv"), "Saved {} ({})", "Saved {} ({})"},
  };
}

TEST(Text, WrittenInTheLanguageOfTheThreadThatShowsIt) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text.str(), c.english);
    {
      const LanguageGuard chinese(UiLanguage::Chinese);
      EXPECT_EQ(c.text.str(), c.chinese);
      EXPECT_EQ(c.text.english(), c.english);
    }
    EXPECT_EQ(c.text.str(), c.english);
  }
}

// A text made on a worker thread (which runs in English) keeps its facts,
// so the Chinese GUI thread writes it in Chinese, and in English again
// after a switch back.
TEST(Text, MadeOnAWorkerReadsInTheLanguageShown) {
  Text made;
  std::thread worker([&] {
    made = Text::trf("The logger is not online{}: it fetches the firmware when it next connects.",
                     Text::trf(", last seen {}", dates::relative_time_text(7200)));
    EXPECT_EQ(made.str(), "The logger is not online, last seen 2 h ago: it fetches the firmware when it next connects.");
  });
  worker.join();
  const LanguageGuard chinese(UiLanguage::Chinese);
  EXPECT_EQ(made.str(), "记录仪不在线（最近一次在线：2 小时前）：它会在下次连接时获取固件。");
  {
    const LanguageGuard english(UiLanguage::English);
    EXPECT_EQ(made.str(), "The logger is not online, last seen 2 h ago: it fetches the firmware when it next connects.");
  }
}

// Two texts are equal when made of the same facts; a text equals a string
// when its English reads so, in whichever language the thread is.
TEST(Text, ComparedByTheirFacts) {
  EXPECT_EQ(Text::trf("Saved {}", "a.csv"), Text::trf("Saved {}", std::string("a.csv")));
  EXPECT_NE(Text::trf("Saved {}", "a.csv"), Text::trf("Saved {}", "b.csv"));
  EXPECT_NE(Text::trf("{} files", 2), Text::trf("{} files", 2u));  // the values' kinds count
  EXPECT_NE(Text::tr("Saved {}"), Text::verbatim("Saved {}"));
  const LanguageGuard chinese(UiLanguage::Chinese);
  EXPECT_TRUE(Text::trf("{} files", 2) == "2 files");
  EXPECT_FALSE(Text::trf("{} files", 2) == "2 个文件");
  std::ostringstream out;
  out << Text::trf("{} files", 2);
  EXPECT_EQ(out.str(), "2 files");
}

TEST(Text, EmptyOnlyWithNothingToShow) {
  EXPECT_TRUE(Text().empty());
  EXPECT_TRUE(Text::verbatim("").empty());
  EXPECT_TRUE(Text::join({}, "; ").empty());
  EXPECT_FALSE(Text::tr("just now").empty());
  EXPECT_FALSE(Text::join({Text::verbatim("")}, "; ").empty());
}

}  // namespace i18n_text_test
}  // namespace haldora::i18n
