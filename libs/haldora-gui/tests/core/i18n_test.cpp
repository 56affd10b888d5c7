/*
 * Checks the translation lookup, the language kept per thread, the guard that restores it, the
 * stored language setting and the parser of the catalog. The global allocation functions are
 * replaced for the whole test program, so one test can count what a lookup allocates on its
 * thread. Tests that depend on whether the table has been built run in a child process, because
 * the table is built once per process and an earlier test may have done so. Most others switch
 * language through LanguageGuard, so the next test starts in English again.
 */
#include "haldora/i18n.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

// Counts the allocations of the calling thread, so a test can show that a
// stretch of code allocates nothing.
namespace {
// One counter per thread keeps allocations of other threads out of a measurement, and no lock is
// needed.
thread_local std::size_t t_allocations = 0;
}

// The replacements pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++t_allocations;
  // malloc may answer a size of 0 with null, which would look like a failure here, so at least one
  // byte is asked for.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwarding to the single-object form counts an array allocation once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++t_allocations;
  // This form reports failure by returning null and must not throw.
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The memory comes from malloc, so each matching delete has to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace haldora::i18n {
namespace {

struct Lookup {
  const char* english;
  const char* expected;  // nullptr: comes back unchanged
};

// The lookup matches keys byte for byte: case, spaces, line breaks and
// braces belong to the key.
const Lookup kChineseLookups[] = {
    {"Configuration uploaded", "配置已上传"},
    {"Cancel", "取消"},
    {"cancel", nullptr},
    {"Cance", nullptr},
    {"Cancel ", nullptr},
    {"OK", "确定"},
    {"Ok", "确定"},
    {"ok", nullptr},
    {" Device", " 设备"},
    {"Device", "设备"},
    {"Device ", nullptr},
    {"Sampling point   : {} %", "采样点   : {} %"},
    {"Sampling point : {} %", nullptr},
    {"Drop here to delete it\nfrom the configuration", "拖放到此处\n即可从配置中删除"},
    {"Drop here to delete it from the configuration", nullptr},
    {"Firmware for {}", "{} 的固件"},
    {"Firmware for 1.4.2", nullptr},
    {"Connect failed: {e}", "连接失败：{e}"},
    {"English", "English"},
    {"Language / 语言", "语言 / Language"},
    {"Update FW", "更新固件"},
    {"A file operation", "文件操作"},
    {"All files", "所有文件"},
    {"", nullptr},
};

TEST(Tr, ChineseLookupsMatchExactly) {
  LanguageGuard chinese(UiLanguage::Chinese);
  for (const auto& c : kChineseLookups) {
    SCOPED_TRACE(c.english);
    // A miss is judged by address, since both arguments are char pointers: the caller gets its own
    // pointer back and not a copy.
    const char* got = tr(c.english);
    if (c.expected == nullptr) {
      EXPECT_EQ(got, c.english) << "a miss gives the argument itself";
    } else {
      EXPECT_STREQ(got, c.expected);
    }
    const std::string_view view = tr(std::string_view(c.english));
    EXPECT_EQ(view, c.expected == nullptr ? std::string_view(c.english) : std::string_view(c.expected));
  }
}

TEST(Tr, ViewArgumentNeedNotEndInZero) {
  LanguageGuard chinese(UiLanguage::Chinese);
  const std::string_view text = "Cancelled";
  // The view covers "Cancel" but the next byte is "l", so a lookup that read up to a terminating
  // zero would miss.
  EXPECT_EQ(tr(text.substr(0, 6)), "取消");
  // "Cance" is no key, and the result must still point at the caller's characters.
  EXPECT_EQ(tr(text.substr(0, 5)).data(), text.data());
}

TEST(Tr, EnglishGivesTheArgumentAndNeverBuildsTheTable) {
  // A fresh process, so no earlier test has built the table.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 only if both forms returned the argument and the
  // table was never built.
  EXPECT_EXIT(
      {
        const char* text = "Cancel";
        const bool same = tr(text) == text && tr(std::string_view(text)).data() == text &&
                          current_language() == UiLanguage::English;
        std::exit(same && detail::table_builds() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Tr, TwoThreadsBuildTheTableOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::latch start(2);
        std::string results[2];
        auto lookup = [&](int i) {
          // The language belongs to the thread, so each worker has to set it for itself.
          set_language(UiLanguage::Chinese);
          // Both threads wait here and go on together, which makes their first lookups likely to
          // collide while the table does not exist yet.
          start.arrive_and_wait();
          results[i] = tr("Cancel");
        };
        std::thread a(lookup, 0);
        std::thread b(lookup, 1);
        a.join();
        b.join();
        const bool ok = results[0] == "取消" && results[1] == "取消" && detail::table_builds() == 1;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Tr, OtherThreadsStartInEnglish) {
  LanguageGuard chinese(UiLanguage::Chinese);
  ASSERT_STREQ(tr("Cancel"), "取消");
  std::string on_job_thread;
  // It starts as Chinese, so English afterwards can only have been written by the thread.
  UiLanguage job_language = UiLanguage::Chinese;
  std::thread job([&] {
    job_language = current_language();
    on_job_thread = tr("Cancel");
  });
  job.join();
  EXPECT_EQ(job_language, UiLanguage::English);
  EXPECT_EQ(on_job_thread, "Cancel");
  EXPECT_EQ(current_language(), UiLanguage::Chinese);
}

TEST(Tr, AllocatesNothing) {
  {
    LanguageGuard chinese(UiLanguage::Chinese);
    ASSERT_STREQ(tr("Cancel"), "取消");  // builds the table: that may allocate
  }
  std::size_t before = t_allocations;
  std::size_t found = 0;
  // The first round runs in English and the second in Chinese. Creating and dropping the guards is
  // measured along with the lookups.
  for (int round = 0; round < 2; ++round) {
    LanguageGuard guard(round == 0 ? UiLanguage::English : UiLanguage::Chinese);
    for (const auto& c : kChineseLookups) {
      // Addresses are compared, not texts, so the entry "English", whose translation reads the
      // same, still counts as found.
      found += tr(c.english) != c.english ? 1 : 0;
      found += tr(std::string_view(c.english)).data() != c.english ? 1 : 0;
    }
  }
  // The count is taken before the first check, so whatever the test macros allocate stays out of
  // it.
  const std::size_t allocations = t_allocations - before;
  EXPECT_EQ(allocations, 0u);
  std::size_t expected_found = 0;
  // Each entry with a translation is found twice, once by pointer and once by view, and only in
  // the Chinese round.
  for (const auto& c : kChineseLookups) expected_found += c.expected != nullptr ? 2 : 0;
  EXPECT_EQ(found, expected_found) << "the Chinese round found its texts";

  // The counter does see allocations on this thread.
  before = t_allocations;
  auto* probe = new std::string(64, 'x');
  delete probe;
  EXPECT_GT(t_allocations - before, 0u);
}

TEST(LanguageGuard, RestoresOnReturnAndOnUnwind) {
  ASSERT_EQ(current_language(), UiLanguage::English);
  {
    LanguageGuard chinese(UiLanguage::Chinese);
    EXPECT_EQ(current_language(), UiLanguage::Chinese);
    {
      LanguageGuard english(UiLanguage::English);
      EXPECT_EQ(current_language(), UiLanguage::English);
    }
    // The inner guard restores the language it found, which is Chinese here, and not a fixed
    // default.
    EXPECT_EQ(current_language(), UiLanguage::Chinese);
  }
  EXPECT_EQ(current_language(), UiLanguage::English);

  try {
    LanguageGuard chinese(UiLanguage::Chinese);
    // Leaving the block by an exception runs the guard's destructor before the handler is entered.
    throw std::runtime_error("drawing failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(current_language(), UiLanguage::English);
}

TEST(LanguageSetting, OnlyZhCnIsChinese) {
  // The match is exact, so another case, a trailing space or the bare "zh" falls back to English.
  const std::pair<const char*, UiLanguage> cases[] = {
      {"zh-CN", UiLanguage::Chinese}, {"en", UiLanguage::English},    {"", UiLanguage::English},
      {"zh-cn", UiLanguage::English}, {"zh-CN ", UiLanguage::English}, {"zh", UiLanguage::English},
  };
  for (const auto& [stored, language] : cases) EXPECT_EQ(language_from_setting(stored), language) << stored;
  EXPECT_EQ(language_setting(UiLanguage::Chinese), "zh-CN");
  EXPECT_EQ(language_setting(UiLanguage::English), "en");
}

TEST(TranslationTable, OrdersKeysByBytesAndKeepsTheLastOfARepeatedName) {
  auto table = TranslationTable::parse(
      "  {\"b\": \"2\", \"\\u00e9\": \"high\", \"ab\": \"x\", \"a\": \"1\", \"B\": \"upper\", \"ab\": \"y\"}\r\n\t ");
  ASSERT_TRUE(table) << table.error();
  std::vector<std::string_view> keys;
  for (const auto& e : table->entries()) keys.push_back(e.english);
  // Keys are compared as unsigned bytes: "B" (0x42) precedes "a" (0x61), and the first byte of "é"
  // (0xC3) comes last. Signed characters would put it first. Six members leave five entries
  // because "ab" appears twice.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"B", "a", "ab", "b", "\xc3\xa9"}));
  EXPECT_STREQ(table->find("ab"), "y");
  EXPECT_STREQ(table->find("\xc3\xa9"), "high");
  EXPECT_EQ(table->find("A"), nullptr);
}

TEST(TranslationTable, DecodesEscapes) {
  auto table = TranslationTable::parse(R"({"say \"hi\"\r\n": "line\nbreak"})");
  ASSERT_TRUE(table) << table.error();
  // Keys are stored decoded, so the search uses real quotes and line breaks, not their JSON
  // spelling.
  EXPECT_STREQ(table->find("say \"hi\"\r\n"), "line\nbreak");
}

TEST(TranslationTable, RefusesWhatIsNotACatalog) {
  // Only a single flat object of texts is accepted. Valid JSON of another shape is refused just
  // like broken JSON, and so is anything but white space after the closing brace.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty"},
      {"{", "unclosed object"},
      {"[\"a\"]", "an array"},
      {"\"a\"", "a text"},
      {R"({"a": 1})", "a number value"},
      {R"({"a": null})", "a null value"},
      {R"({"a": true})", "a boolean value"},
      {R"({"a": ["b"]})", "an array value"},
      {R"({"a": {"b": "c"}})", "a nested object"},
      {R"({"a": "b"} x)", "text after the object"},
      {R"({"a": "b"}{})", "a second object"},
      {R"({"a": "b",})", "a trailing comma"},
      {"{\"a\": \"b\u0001\"}", "a raw control character"},
  };
  for (const auto& [json, why] : cases) {
    auto table = TranslationTable::parse(json);
    EXPECT_FALSE(table) << why;
    if (!table) {
      // A refusal must come with a message, because parse_catalog_or_stop ends the program with
      // one.
      EXPECT_FALSE(table.error().empty()) << why;
    }
  }
}

TEST(TranslationTable, BuiltInCatalogParsesWithEveryMember) {
  const auto& table = translation_table();
  EXPECT_GE(table.size(), 17u);
  EXPECT_STREQ(table.find("Cancel"), "取消");
  // The catalog's layout: one member per line between the braces.
  std::size_t lines = 0;
  for (char c : catalog_text()) lines += c == '\n' ? 1 : 0;
  // Each brace has a line of its own, so 17 members would make 19 line breaks. A repeated name
  // would be merged in the table and make its size fall short.
  EXPECT_EQ(table.size(), lines - 2) << "every member is its own, and no name repeats";
}

TEST(TranslationTableDeathTest, ABrokenCatalogStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The JSON is valid but holds a number, so the stop comes from the catalog's own rules. The text
  // is matched against what the dying process writes to standard error.
  EXPECT_DEATH(detail::parse_catalog_or_stop(R"({"a": 1})"), "validated translation catalog: ");
}

}  // namespace
}  // namespace haldora::i18n
