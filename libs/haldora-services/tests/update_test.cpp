#include "haldora_services/update.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "loopback.hpp"

namespace update = haldora_services::update;
using haldora_services::testing::Loopback;
using nlohmann::json;

namespace {

// Sets or clears HALDORA_UPDATE_URL for one test and puts the old value back.
class UpdateUrlGuard {
 public:
  UpdateUrlGuard() {
    if (const char* old = std::getenv("HALDORA_UPDATE_URL")) old_ = old;
  }
  ~UpdateUrlGuard() {
    if (old_) {
      ::setenv("HALDORA_UPDATE_URL", old_->c_str(), 1);
    } else {
      ::unsetenv("HALDORA_UPDATE_URL");
    }
  }
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv("HALDORA_UPDATE_URL", value->c_str(), 1);
    } else {
      ::unsetenv("HALDORA_UPDATE_URL");
    }
  }

 private:
  std::optional<std::string> old_;
};

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

TEST(UpdateUrl, FromTheEnvironment) {
  const std::string built_in = "https://" + std::string(update::update_host()) + "/updates/haldora/latest.json";
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"  http://127.0.0.1:8080/latest.json \t", "http://127.0.0.1:8080/latest.json"},
      {"https://mirror.example/latest.json", "https://mirror.example/latest.json"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, built_in},
      {std::string("http://bad\xff/latest.json"), built_in},  // not Unicode: as if unset
  };
  UpdateUrlGuard guard;
  for (const auto& c : cases) {
    guard.set(c.env);
    EXPECT_EQ(update::update_url(), c.want) << c.env.value_or("(unset)");
  }
  EXPECT_FALSE(update::update_host().empty());
}

TEST(ParseVersion, Texts) {
  using V = update::Version;
  struct Case {
    std::string_view text;
    std::optional<V> want;
  };
  const Case cases[] = {
      {"2.0.0.945", V{2, 0, 0, 945}},
      {"  v1.2.3  ", V{1, 2, 3}},
      {"vvv7", V{7}},
      {"+1.2", V{1, 2}},
      {"1.+2", V{1, 2}},
      {"18446744073709551615", V{18446744073709551615ull}},
      {"007.010", V{7, 10}},
      {"V1.2", std::nullopt},
      {"1..2", std::nullopt},
      {"1.", std::nullopt},
      {".1", std::nullopt},
      {"1.2-beta", std::nullopt},
      {"-1.2", std::nullopt},
      {"1.-2", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"v", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"++1", std::nullopt},
      {"1 .2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update::parse_version(c.text), c.want) << c.text;
  }
}

TEST(CompareVersions, Order) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::strong_ordering want;
  };
  const Case cases[] = {
      {"2.1", "2.0.9", std::strong_ordering::greater},
      {"1.2.3.4", "1.2.3", std::strong_ordering::greater},
      {"1.2.3", "1.2.3.0", std::strong_ordering::less},
      {"1.10", "1.9", std::strong_ordering::greater},
      {"v2.0.0.945", "2.0.0.945", std::strong_ordering::equal},
      {"3", "10", std::strong_ordering::less},
  };
  for (const auto& c : cases) {
    const auto a = update::parse_version(c.a);
    const auto b = update::parse_version(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(update::compare_versions(*a, *b), c.want) << c.a << " vs " << c.b;
  }
}

TEST(NextChange, SkipsNonTextsAndBlankLinesAndCutsLongOnes) {
  const std::string long_text(250, 'x');
  std::string long_wide;
  for (int i = 0; i < 250; ++i) long_wide += "\xC3\xA9";  // é: two bytes, one character
  const json changes = json::array({42, "  word with spaces  ", "", "   ", nullptr, long_text, json::object(), long_wide});
  update::ChangeCursor cursor{changes.get_ref<const json::array_t&>()};
  std::size_t remaining = 12;
  EXPECT_EQ(update::next_change(cursor, remaining), "word with spaces");
  EXPECT_EQ(update::next_change(cursor, remaining), std::string(200, 'x'));
  EXPECT_EQ(update::next_change(cursor, remaining), long_wide.substr(0, 400));
  EXPECT_EQ(update::next_change(cursor, remaining), std::nullopt);
  EXPECT_EQ(remaining, 8u);
}

TEST(NextChange, StopsAtTheRemainingCount) {
  json changes = json::array();
  for (int i = 0; i < 20; ++i) changes.push_back("change " + std::to_string(i));
  update::ChangeCursor cursor{changes.get_ref<const json::array_t&>()};
  std::size_t remaining = 12;
  std::vector<std::string> lines;
  while (auto line = update::next_change(cursor, remaining)) lines.push_back(*line);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.front(), "change 0");
  EXPECT_EQ(lines.back(), "change 11");
  EXPECT_EQ(remaining, 0u);
}

TEST(GetText, StatusesAndErrors) {
  Loopback server(json{{"routes",
                        {{"/latest.json", {{"body", R"({"version":"2.0.1"})"}}},
                         {"/moved", {{"status", 302}, {"headers", {{"Location", "/latest.json"}}}}},
                         {"/gone", {{"status", 404}, {"body", "not here"}}}}}});
  ASSERT_TRUE(server.running());

  auto body = update::get_text(server.url("/latest.json"));
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(text(*body), R"({"version":"2.0.1"})");

  auto redirected = update::get_text(server.url("/moved"));
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(text(*redirected), R"({"version":"2.0.1"})");

  auto missing = update::get_text(server.url("/gone"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "127.0.0.1 answered HTTP 404");

  auto bad = update::get_text("updates.example/latest.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "updates.example/latest.json: the address must start with http:// or https://");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["body"], "");
}
