#include "kolven_link/error.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kolven_link::error {
namespace {

using namespace std::chrono_literals;
using kvusb::TransferError;
using kvusb::UsbError;

struct TextCase {
  LinkError error;
  std::string text;
};

TEST(LinkErrorText, DisplayTable) {
  const UsbError usb = UsbError::Transfer{0x82, TransferError::TimedOut{}};
  const TextCase cases[] = {
      {LinkError(usb), usb.text()},
      {LinkError(std::make_error_code(std::errc::connection_reset)),
       "I/O error: " + std::make_error_code(std::errc::connection_reset).message()},
      {LinkError::Resolve{"logger.local"}, "cannot resolve logger.local"},
      {LinkError::ConnectTimeout{4s, "192.0.2.1:5053"}, "connecting to 192.0.2.1:5053 timed out after 4s"},
      {LinkError::ConnectTimeout{1500ms, "[::1]:5053"}, "connecting to [::1]:5053 timed out after 1.5s"},
      {LinkError::NoReply{0x0f, 5s}, "command 15: no reply within 5s"},
      {LinkError::NoReply{0x0f, 800ms}, "command 15: no reply within 800ms"},
      {LinkError::ReplyLength{0x27, 10, 9}, "command 39: reply has 9 bytes, expected 10"},
      {LinkError::EchoMismatch{0x47, 0x27}, "command 71: reply echoes command 39"},
      {LinkError::ConnectionDropped{"peer closed"}, "connection dropped: peer closed"},
      {LinkError::SdTransferEnded{1024, 4096, "could not reconnect"},
       "SD transfer ended after 1024 of 4096 bytes: could not reconnect"},
      {LinkError::Locked{}, "device is locked"},
      {LinkError::NoReconnect{120s}, "logger did not reconnect within 120s after reflash"},
      {LinkError::Mdns{"socket closed"}, "mDNS: socket closed"},
      {LinkError::InvalidArgument{"end sector before start sector"}, "invalid argument: end sector before start sector"},
      {LinkError::NotAvailable{"the hardware page"}, "the hardware page is not available over this connection"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(fmt_link_error(c.error), c.text);
  }
}

TEST(LinkErrorText, UsbErrorIsShownWithoutPrefix) {
  const UsbError usb = UsbError::DeviceStatus{0x23, 3};
  EXPECT_EQ(LinkError(usb).text(), usb.text());
  ASSERT_NE(LinkError(usb).usb(), nullptr);
  EXPECT_EQ(*LinkError(usb).usb(), usb);
}

TEST(LinkErrorText, CompactDurations) {
  const std::pair<Duration, std::string> cases[] = {
      {4s, "4s"},          {1500ms, "1.5s"},      {120s, "120s"},        {1s, "1s"},
      {1250ms, "1.25s"},   {800ms, "800ms"},      {500ms, "500ms"},      {1ms, "1ms"},
      {2500us, "2.5ms"},   {999us, "999\u00b5s"}, {1500ns, "1.5\u00b5s"}, {40ns, "40ns"},
      {0ns, "0ns"},        {1000000001ns, "1.000000001s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(compact_duration(d), text) << d.count();
}

TEST(LinkErrorText, ConnectionFailuresAreTold) {
  EXPECT_TRUE(LinkError(UsbError::NotConnected{}).concerns_connection());
  EXPECT_TRUE(LinkError(UsbError::Transfer{0x82, TransferError::TimedOut{}}).concerns_connection());
  EXPECT_TRUE(LinkError(UsbError::Open{"gone"}).concerns_connection());
  EXPECT_TRUE(LinkError(LinkError::NoReply{2, 1s}).concerns_connection());
  EXPECT_TRUE(LinkError(std::make_error_code(std::errc::broken_pipe)).concerns_connection());
  EXPECT_FALSE(LinkError(UsbError::DeviceStatus{0x10, 1}).concerns_connection());
  EXPECT_FALSE(LinkError(UsbError::ReplyLength{0x10, std::nullopt, 306, 8}).concerns_connection());
  EXPECT_FALSE(LinkError(LinkError::ReplyLength{0x10, 306, 8}).concerns_connection());
}

// A reply the program could not take keeps its fixed text (the console's)
// and says in plain words which command's answer was not understood and
// that nothing was read; other failures have no second form.
TEST(LinkErrorSentence, RefusedRepliesInPlainWords) {
  struct Case {
    LinkError error;
    std::string plain;  // empty: no plain form
  };
  const Case cases[] = {
      {LinkError::EchoMismatch{0x0f, 45054},
       "the logger's reply to \"read log count\" was not understood, so nothing was read"},
      {LinkError::ReplyLength{0x27, 10, 9},
       "the logger's reply to \"read status record\" was not understood, so nothing was read"},
      {LinkError(UsbError::Checksum{0x11, 0x22, 0x02}),
       "the logger's reply to \"read firmware version\" was not understood, so nothing was read"},
      {LinkError(UsbError::Sequence{1, 9, 0x12}), "the logger's reply to \"set clock\" was not understood"},
      {LinkError::EchoMismatch{0x47, 3}, "the logger's reply to \"command 71\" was not understood"},
      {LinkError::ImpossibleCount{65535, 65534},
       "the logger reported 65535 logs, more than its card can hold (65534 at most), so the log list was not read"},
      {LinkError::NoReply{0x0f, 5s}, ""},
      {LinkError(UsbError::Transfer{0x82, TransferError::TimedOut{}}), ""},
  };
  for (const auto& c : cases) {
    const Sentence s = sentence(c.error);
    SCOPED_TRACE(c.error.text());
    ASSERT_TRUE(s.is_given());
    EXPECT_EQ(s.given_text(), c.error.text()) << "the console's text stays as it is";
    if (c.plain.empty()) {
      EXPECT_EQ(s.plain(), nullptr);
    } else {
      ASSERT_NE(s.plain(), nullptr);
      EXPECT_EQ(s.plain()->text(), c.plain);
    }
  }
  EXPECT_EQ(LinkError(LinkError::ImpossibleCount{65535, 65534}).text(),
            "log count 65535 is more than the card can hold (65534 at most)");
  EXPECT_FALSE(LinkError(LinkError::ImpossibleCount{1, 0}).concerns_connection());
}

}  // namespace
}  // namespace kolven_link::error
