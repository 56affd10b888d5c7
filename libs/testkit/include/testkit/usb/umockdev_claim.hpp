#pragma once
// umockdev cannot answer the interface claim (its replay knows URBs, not the
// claim and driver ioctls), so inside the testbed a test binary grants the
// claim itself: it defines libusb_claim_interface, which the back end's call
// binds to, and passes every call outside the testbed on to the library.
// Include this in exactly one source file of a test binary.

#include <dlfcn.h>

#include <cstdlib>

struct libusb_device_handle;
extern "C" int libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
  if (std::getenv("UMOCKDEV_DIR") != nullptr) return 0;
  using Claim = int (*)(libusb_device_handle*, int);
  static const auto real = reinterpret_cast<Claim>(::dlsym(RTLD_NEXT, "libusb_claim_interface"));
  return real(handle, interface_number);
}
