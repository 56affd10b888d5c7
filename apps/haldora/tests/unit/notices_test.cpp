/*
 * Checks that the notices follow the set of libraries handed in. One test runs ldd on the built
 * binary, reduces the output to bare file names and passes them to both functions under test; the
 * other uses fixed lists, so its result does not depend on how the program was linked. The first
 * needs a shell with ldd and a binary at the path HALDORA_BINARY.
 */
#include "app/notices.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace notices_test {

using haldora::app::notices_for;
using haldora::app::unnoticed_libraries;

// The shared objects the program binary links, as the dynamic loader
// resolves them (ldd's first column).
std::vector<std::string> linked_by_program() {
  std::vector<std::string> names;
  const std::string command = std::string("ldd '") + HALDORA_BINARY + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty list stands for failure here; the size check in the test then stops before the
  // comparisons.
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const auto end = text.find_first_of(" \t\n", first);
    std::string name = text.substr(first, end - first);
    // The loader is listed by its path: "/lib64/ld-linux-x86-64.so.2" becomes
    // "ld-linux-x86-64.so.2".
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    names.push_back(name);
  }
  pclose(pipe);
  return names;
}

// The ".so" added to the stem keeps "libssh" from matching "libssh2.so.1".
bool linked(const std::vector<std::string>& names, const std::string& stem) {
  for (const auto& name : names)
    if (name.starts_with(stem + ".so")) return true;
  return false;
}

// Every library the program links has its notice (or is the system's
// runtime), and the notices name a library exactly when it is linked.
TEST(Notices, MatchWhatTheProgramLinks) {
  const std::vector<std::string> names = linked_by_program();
  ASSERT_GT(names.size(), 5u) << "ldd gave no libraries for " << HALDORA_BINARY;
  EXPECT_EQ(unnoticed_libraries(names), std::vector<std::string>{});
  const std::string text = notices_for(names);
  const std::pair<const char*, const char*> rows[] = {
      {"libdeflate", "libdeflate:"}, {"libicuuc", "ICU:"},       {"libssh2", "libssh2:"},
      {"libssh", "libssh:"},         {"libzip", "libzip:"},      {"libfreetype", "FreeType:"},
      {"libcurl", "libcurl:"},       {"libusb-1.0", "libusb:"},  {"libcrypto", "OpenSSL:"},
      {"libglfw", "GLFW:"},
  };
  // Equality checks both directions: a linked library without its notice fails, and so does a
  // notice for a library that is not linked.
  for (const auto& [stem, word] : rows) EXPECT_EQ(text.contains(word), linked(names, stem)) << stem;
}

TEST(Notices, ChosenByTheLibrariesGiven) {
  const std::vector<std::string> curl_only{"libcurl.so.4", "libssh2.so.1", "libc.so.6"};
  const std::string text = notices_for(curl_only);
  EXPECT_TRUE(text.contains("libcurl:"));
  EXPECT_TRUE(text.contains("libssh2:"));
  EXPECT_FALSE(text.contains("libssh:")) << "libssh2 is not libssh";
  EXPECT_FALSE(text.contains("OpenSSL:"));
  // Compiled in, whatever is linked.
  EXPECT_TRUE(notices_for({}).contains("Dear ImGui:"));
  // The loader is given with its full path here, so it has to be recognised without the stripping
  // done for ldd's output.
  const std::vector<std::string> mixed{"libc.so.6", "libfoo.so.1", "libcurl.so.4", "libstdc++.so.6",
                                       "/lib64/ld-linux-x86-64.so.2"};
  EXPECT_EQ(unnoticed_libraries(mixed), std::vector<std::string>{"libfoo.so.1"});
}

}  // namespace notices_test
