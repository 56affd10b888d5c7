// A secret kept as a std::string leaves none of its bytes behind: not in
// an object it was moved out of, not past the end of a shorter text put
// over it, not in the object once it is gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/key_store.hpp"

namespace secret_string_test {

using platform::key_store::SecretString;

// Short enough to live inside the string object itself, where neither
// freeing nor a custom allocator would ever see it.
constexpr std::string_view kShort = "hunter2";
// The tail of the short secret: a moved-from string keeps it even when its
// first byte is cleared.
constexpr std::string_view kTail = "unter2";

bool holds(const void* object, std::size_t size, std::string_view text) {
  const auto* bytes = static_cast<const char*>(object);
  return std::search(bytes, bytes + size, text.begin(), text.end()) != bytes + size;
}

TEST(SecretString, AMovedFromSecretKeepsNoneOfItsBytes) {
  SecretString from;
  from = kShort;
  SecretString built(std::move(from));
  EXPECT_EQ(built.view(), kShort);
  EXPECT_FALSE(holds(&from, sizeof from, kTail)) << "move construction left the secret behind";

  SecretString source;
  source = kShort;
  SecretString assigned;
  assigned = "an older one";
  assigned = std::move(source);
  EXPECT_EQ(assigned.view(), kShort);
  EXPECT_FALSE(holds(&source, sizeof source, kTail)) << "move assignment left the secret behind";
  EXPECT_FALSE(holds(&source, sizeof source, "older")) << "move assignment handed the old text over unwiped";
}

TEST(SecretString, AGoneSecretLeavesNothingInItsObject) {
  alignas(SecretString) unsigned char room[sizeof(SecretString)];
  auto* secret = std::construct_at(reinterpret_cast<SecretString*>(room));
  *secret = kShort;
  ASSERT_TRUE(holds(room, sizeof room, kShort));
  std::destroy_at(secret);
  EXPECT_FALSE(holds(room, sizeof room, kTail));
}

TEST(SecretString, AShorterTextPutOverASecretLeavesNoTailOfIt) {
  const std::string_view long_secret = "correct horse battery staple";
  struct Case {
    const char* what;
    void (*put)(SecretString& s);
  };
  const Case cases[] = {
      {"text view", [](SecretString& s) { s = std::string_view("ab"); }},
      {"moved string", [](SecretString& s) { s = std::string("ab"); }},
      {"copied secret",
       [](SecretString& s) {
         SecretString other;
         other = "ab";
         s = other;
       }},
      {"clear", [](SecretString& s) { s.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SecretString s;
    s = long_secret;
    // The buffer stays the string's own as long as the text fits, so what
    // is left in it past the new end can be looked at.
    const char* buffer = s.text().data();
    const std::size_t capacity = s.text().capacity();
    c.put(s);
    ASSERT_EQ(s.text().data(), buffer);
    EXPECT_FALSE(holds(buffer, capacity, "battery")) << "the old text stays past the new end";
  }
}

TEST(SecretString, TakingAStringWipesWhatTheMoveLeavesInIt) {
  std::string typed(kShort);
  SecretString kept(std::move(typed));
  EXPECT_EQ(kept.view(), kShort);
  EXPECT_FALSE(holds(&typed, sizeof typed, kTail));
  std::string again(kShort);
  SecretString assigned;
  assigned = std::move(again);
  EXPECT_EQ(assigned, kShort);
  EXPECT_FALSE(holds(&again, sizeof again, kTail));
}

}  // namespace secret_string_test
