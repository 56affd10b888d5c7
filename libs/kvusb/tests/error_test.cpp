/*
 * Pins the exact message for values of UsbError, including the transfer errors nested in it. One
 * table pairs each value with its text, and a single loop formats every row in two ways, through
 * the text() method and through fmt_usb_error. The two must agree, so a change of wording has to
 * reach both.
 */
#include "kvusb/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

namespace kvusb::error {
namespace {

TEST(UsbError, Texts) {
  struct Case {
    UsbError error;
    std::string text;
  };
  // Endpoints and command codes print with at least two hex digits: 0 gives 0x00 and 0x0123 gives
  // 0x123. The optional second member of ReplyLength does not appear in the text. Checksum takes
  // the computed sum before the stored one, although the message names them the other way round.
  // For the I/O error the expected text is built from the error code's own message, since that
  // wording differs between platforms.
  const Case cases[] = {
      {UsbError::NotConnected{}, "no USB logger connected"},
      {UsbError::NoDeviceInSlot{3}, "no device in slot 3"},
      {UsbError::Open{"device no longer present"}, "cannot open USB device: device no longer present"},
      {UsbError::Transfer{0x02, TransferError::Other{"short write"}},
       "USB transfer on endpoint 0x02 failed: short write"},
      {UsbError::Transfer{0x83, TransferError::NotPresent{}},
       "USB transfer on endpoint 0x83 failed: endpoint not present on the device"},
      {UsbError::Transfer{0x82, TransferError::TimedOut{}}, "USB transfer on endpoint 0x82 failed: timed out"},
      {UsbError::Transfer{0x82, TransferError::Aborted{}}, "USB transfer on endpoint 0x82 failed: aborted"},
      {UsbError::Transfer{0x84, TransferError::Disconnected{}},
       "USB transfer on endpoint 0x84 failed: device disconnected"},
      {UsbError::Transfer{0x82, TransferError::Stalled{}}, "USB transfer on endpoint 0x82 failed: endpoint stalled"},
      {UsbError::ReplyLength{0x2b, std::nullopt, 6, 0}, "command 0x2b: reply has 0 bytes, expected 6"},
      {UsbError::ReplyLength{0x10, 7, 305, 8}, "command 0x10: reply has 8 bytes, expected 305"},
      {UsbError::Sequence{4, 9, 0x15}, "command 0x15: reply sequence 9 does not match request 4"},
      {UsbError::EchoMismatch{0x27, 0x0123}, "command 0x27: reply echoes command 0x123"},
      {UsbError::EchoMismatch{0x02, 0}, "command 0x02: reply echoes command 0x00"},
      {UsbError::Checksum{0x1f, 0xa0, 0x1c}, "command 0x1c: reply checksum 0xa0, computed 0x1f"},
      {UsbError::LengthField{0x0a, 300, 26}, "command 0x0a: reply length field 300 but 26 bytes received"},
      {UsbError::DeviceStatus{0x0d, 2}, "command 0x0d: device status 2"},
      {UsbError::LiveNotReady{}, "live data frame not ready"},
      {UsbError::SdStalled{1024, 4096}, "SD stream stalled after 1024 of 4096 bytes"},
      {UsbError::TooLong{"configuration image", 70000, 65536},
       "configuration image is 70000 bytes; the limit is 65536"},
      {UsbError::InvalidArgument{"chunk length 0"}, "invalid argument: chunk length 0"},
      {UsbError::Io{std::make_error_code(std::errc::no_space_on_device)},
       "I/O error: " + std::make_error_code(std::errc::no_space_on_device).message()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(fmt_usb_error(c.error), c.text);
  }
}

}  // namespace
}  // namespace kvusb::error
