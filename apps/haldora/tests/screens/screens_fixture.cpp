// The X server every scene draws under, started once before the first test.

#include "screens_fixture.hpp"

#include "../local_tiles.hpp"

namespace {

using namespace testkit::gui;

// One X server for the whole program, started before the first test. It
// stays until the process ends, and ends with it: a browser engine a scene
// started keeps its own connection to the display to the last, and a display
// gone from under it ends the process with a failure.
class XServer : public ::testing::Environment {
 public:
  void SetUp() override {
    auto started = XvfbServer::start(1600, 1000);
    ASSERT_TRUE(started) << started.error();
    server_.emplace(std::move(*started));
    server_->keep_until_exit();
    haldora_tests::use_local_tiles();
  }
  void TearDown() override { server_.reset(); }

 private:
  std::optional<XvfbServer> server_;
};
[[maybe_unused]] const ::testing::Environment* const kXServer = ::testing::AddGlobalTestEnvironment(new XServer);

}  // namespace
