/*
 * Checks how a Sentence from kolven_link becomes text for the user interface through link_text and
 * link_texts. One test renders the same converted text under a Chinese and then an English
 * LanguageGuard and compares both with fixed strings. The other passes a rewriting function to
 * link_text and checks that it reaches the values inside the sentence, then converts a list
 * without one.
 */
#include "sd/link_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "haldora/i18n.hpp"

namespace {

using haldora::i18n::LanguageGuard;
using haldora::i18n::UiLanguage;
using kolven_link::Sentence;

// A link sentence is looked up by its pattern when shown, in the language of
// the moment; its values go in as they are, except texts made elsewhere,
// which read translated when the catalog holds them.
TEST(SdLinkText, WrittenOutInTheLanguageShown) {
  struct Case {
    const char* what;
    Sentence sentence;
    std::string english;
    std::string chinese;
  };
  const Case cases[] = {
      {"a failure with its path, advice and count",
       Sentence::trf("{}: the download does not start with a log header. {} ({} log(s) saved before this)",
                     std::string("/home/u/Master.zvd"),
                     Sentence::tr("The logger sent other data instead of this log, usually the rest of an earlier "
                                  "download that was interrupted (a KOLVEN Zoz keeps sending it until restarted). "
                                  "Power-cycle the logger and download again"),
                     2u),
       "/home/u/Master.zvd: the download does not start with a log header. The logger sent other data instead of "
       "this log, usually the rest of an earlier download that was interrupted (a KOLVEN Zoz keeps sending it until "
       "restarted). Power-cycle the logger and download again (2 log(s) saved before this)",
       "/home/u/Master.zvd：下载的数据不是以日志头开始的。记录仪发送的是其他数据而不是此日志，通常是之前中断的下载的剩余部分"
       "（KOLVEN Zoz 在重启前会一直发送这些数据）。请将记录仪断电重启后重新下载（此前已保存 2 个日志）"},
      {"a note with numbers",
       Sentence::trf("{}: {} bytes downloaded, but the logger's catalogue lists {} bytes; the log may be incomplete. "
                     "Refresh the list and download it again",
                     "a.zvd", std::uint64_t{1536}, 1000u),
       "a.zvd: 1536 bytes downloaded, but the logger's catalogue lists 1000 bytes; the log may be incomplete. Refresh "
       "the list and download it again",
       "a.zvd：已下载 1536 字节，但记录仪目录中列出的是 1000 字节；日志可能不完整。请刷新列表后重新下载"},
      // A value shown as it is stays so even where the catalog knows the
      // word; a text made elsewhere is looked up.
      {"a value and a given text",
       Sentence::trf("{}: the selected recording changed, moved or is no longer available in {}. This recording was "
                     "not saved. Refresh the log list and select it again ({} log(s) saved before this)",
                     "Master", Sentence::given("Master"), 0u),
       "Master: the selected recording changed, moved or is no longer available in Master. This recording was not "
       "saved. Refresh the log list and select it again (0 log(s) saved before this)",
       "Master：所选记录已在主分区中更改、移动或不再可用。该记录未保存。请刷新日志列表后重新选择（此前已保存 0 个日志）"},
      {"a given text alone", Sentence::given("too many temporary files exist"), "too many temporary files exist",
       "临时文件过多"},
  };
  for (const Case& c : cases) {
    // Converted once, before either guard exists, so both expectations read the same object and a
    // language fixed at conversion would fail one of them.
    const haldora::i18n::Text text = haldora::sd::link_text(c.sentence);
    {
      // The inner braces end this guard before the English one is made, so the two never overlap.
      const LanguageGuard chinese(UiLanguage::Chinese);
      EXPECT_EQ(text.str(), c.chinese) << c.what;
    }
    const LanguageGuard english(UiLanguage::English);
    EXPECT_EQ(text.str(), c.english) << c.what;
    // The sentence's own text() has to match the English display word for word, so one expected
    // string covers both.
    EXPECT_EQ(c.sentence.text(), c.english) << c.what << ": as the console writes it";
  }
}

TEST(SdLinkText, ShownRewritesEveryTextInside) {
  // The prefix "/t/0/" sits both in a plain value and inside a given text, so a rewrite that
  // reached only one of them would leave a path behind.
  const Sentence s = Sentence::trf("{}: {} ({} log(s) saved before this)", std::string("/t/0/a.zvd"),
                                   Sentence::given("renaming /t/0/a.zvd failed"), 1u);
  const auto text = haldora::sd::link_text(s, [](std::string t) {
    // The 5 is the length of "/t/0/" and must change with it. Each pass shortens the string and
    // searches again from its start, so the loop ends: "renaming /t/0/a.zvd failed" becomes
    // "renaming a.zvd failed".
    for (auto at = t.find("/t/0/"); at != std::string::npos; at = t.find("/t/0/")) t.erase(at, 5);
    return t;
  });
  EXPECT_EQ(text.english(), "a.zvd: renaming a.zvd failed (1 log(s) saved before this)");
  const auto notes = haldora::sd::link_texts({s, Sentence::tr("Each selected log must have a destination path")});
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(notes.size(), 2u);
  const LanguageGuard chinese(UiLanguage::Chinese);
  EXPECT_EQ(notes[1].str(), "每个选中的日志都必须有目标路径");
  // No rewriter was passed this time, so the full paths remain. The given text stays English
  // inside the Chinese pattern, as happens to one the catalog does not hold.
  EXPECT_EQ(notes[0].str(), "/t/0/a.zvd：renaming /t/0/a.zvd failed（此前已保存 1 个日志）");
}

}  // namespace
