// Telling a connection whose peer has gone from an idle one, without
// waiting and without taking its bytes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/net.hpp"

namespace net_peer_test {

using platform::net::Socket;
using namespace std::chrono_literals;

// Both ends of a TCP connection on the loopback address.
struct Pair {
  Socket near;
  Socket far;
};

// Port 0 lets the system pick a free port, which getsockname then reports. On failure the pair
// holds default sockets, so callers check valid() before using it.
Pair connected_pair() {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener.fd(), 1) != 0) return {};
  socklen_t len = sizeof a;
  ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&a), &len);
  auto endpoint = platform::net::resolve_endpoint("127.0.0.1", ntohs(a.sin_port));
  if (!endpoint) return {};
  // Connecting before accepting works in one thread because the listening socket's queue completes
  // the handshake by itself.
  auto near = platform::net::connect(*endpoint, 2000ms);
  if (!near) return {};
  Pair pair;
  pair.near = std::move(*near);
  pair.far = Socket(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  return pair;
}

// The system delivers the far end's doing to the near end at its own pace.
bool settles_on(const Socket& s, bool gone) {
  // Polls up to 200 times with 5 ms between, about a second at most, and returns at the first
  // matching answer.
  for (int i = 0; i < 200; ++i) {
    if (platform::net::peer_gone(s) == gone) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that would
// end the test run. A failed ASSERT here leaves only this helper, not the calling test.
void send_text(const Socket& s, const std::string& text) {
  ASSERT_EQ(::send(s.fd(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

struct Case {
  const char* what;
  std::function<void(Pair&)> far_end_does;
  bool gone;
  // Bytes the near end must still be able to read afterwards.
  std::string still_readable;
};

TEST(PeerGone, TellsAGonePeerFromAnIdleOrTalkingOne) {
  const Case cases[] = {
      {"stays idle", [](Pair&) {}, false, ""},
      {"sent bytes not read yet", [](Pair& p) { send_text(p.far, "reply"); }, false, "reply"},
      {"closed its side", [](Pair& p) { p.far.close(); }, true, ""},
      {"shut down its sending side", [](Pair& p) { ::shutdown(p.far.fd(), SHUT_WR); }, true, ""},
      {"reset the connection",
       [](Pair& p) {
         // Lingering switched on with a time of zero makes close send a reset instead of the usual
         // orderly end.
         const linger abort_on_close{1, 0};
         ::setsockopt(p.far.fd(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
         p.far.close();
       },
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new connection for every case, since most of the actions leave the old one unusable.
    Pair pair = connected_pair();
    ASSERT_TRUE(pair.near.valid() && pair.far.valid());
    EXPECT_FALSE(platform::net::peer_gone(pair.near));
    c.far_end_does(pair);
    // Where the peer is expected to stay, settles_on would agree at its first poll, perhaps before
    // the far end's bytes have arrived. The pause gives them time to get there, so the answer is
    // tested with data waiting.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(settles_on(pair.near, c.gone));
    if (!c.gone) {
      // Asked again after a while, the answer holds.
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(platform::net::peer_gone(pair.near));
    }
    if (!c.still_readable.empty()) {
      std::array<char, 16> got{};
      // Had peer_gone taken the bytes, a blocking read would hang here; MSG_DONTWAIT makes it fail
      // at once.
      const auto n = ::recv(pair.near.fd(), got.data(), got.size(), MSG_DONTWAIT);
      ASSERT_GT(n, 0);
      EXPECT_EQ(std::string(got.data(), static_cast<std::size_t>(n)), c.still_readable);
    }
  }
}

TEST(PeerGone, NoConnectionCountsAsGone) { EXPECT_TRUE(platform::net::peer_gone(Socket{})); }

TEST(KeepAlive, SetsTheProbesAndRoundsShortTimesUpToASecond) {
  Pair pair = connected_pair();
  ASSERT_TRUE(pair.near.valid());
  const auto option = [&](int level, int name) {
    // The -1 stands for a failed getsockopt and matches none of the values expected below.
    int value = -1;
    socklen_t len = sizeof value;
    return ::getsockopt(pair.near.fd(), level, name, &value, &len) == 0 ? value : -1;
  };
  // The result reads as false on success and true on an error, hence ASSERT_FALSE for calls that
  // should work.
  ASSERT_FALSE(platform::net::set_keep_alive(pair.near, 9s, 2s, 5));
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 9);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 2);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 5);
  // The kernel takes these times in whole seconds and rejects zero for all three options, so 0s,
  // 0s and 0 must arrive as 1, 1 and 1.
  ASSERT_FALSE(platform::net::set_keep_alive(pair.near, 0s, 0s, 0));
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 1);
  // A closed socket is refused with the system's reason.
  EXPECT_TRUE(platform::net::set_keep_alive(Socket{}, 5s, 2s, 3));
}

}  // namespace net_peer_test
