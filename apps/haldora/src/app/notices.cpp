/*
 * Builds the licence text for the libraries and fonts in use, and finds loaded libraries that the
 * table does not cover. loaded_libraries asks the loader for the names, and its result can be
 * passed to the other two functions. notices_for walks the table and looks for libraries, while
 * unnoticed_libraries walks the libraries and looks in the table. Both compare names through
 * matches, so a library that brings its notice into the text is not reported as unnoticed.
 */
#include "app/notices.hpp"

#include <link.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "haldora/gui/fonts.hpp"

namespace haldora::app {
namespace {

// One row of the table: several library names can share a single text, which is printed once
// however many of them are loaded.
struct Notice {
  // Shared-object names this notice covers: a name matches when it is the
  // stem followed by ".so" or "-" (so that "libssh" is not "libssh2").
  std::vector<std::string_view> stems;
  std::string_view text;
};

const std::vector<Notice>& notices() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The order of the rows is the order of the printed notices. A stem that ends in a
  // version, such as "libpng16", has to carry the digits itself, because matches accepts no digit
  // straight after the stem.
  static const std::vector<Notice> kNotices = {
      {{"libglfw"}, "GLFW: zlib licence, Copyright (c) Marcus Geelnard, Camilla Löwy."},
      {{"libOpenGL", "libGLdispatch", "libGLX", "libGL", "libEGL"},
       "libglvnd: MIT-style licence, Copyright (c) NVIDIA Corporation."},
      {{"libX11", "libXau", "libXdmcp", "libxcb"}, "X11 client libraries: MIT licence, Copyright (c) The X.Org Foundation."},
      {{"libfreetype"}, "FreeType: FreeType licence (FTL), Copyright (c) The FreeType Project."},
      {{"libpng16"}, "libpng: PNG Reference Library licence, Copyright (c) the libpng authors."},
      {{"libstb"}, "stb: public domain or MIT licence, Sean Barrett."},
      {{"libfmt"}, "{fmt}: MIT licence, Copyright (c) Victor Zverovich."},
      {{"libpugixml"}, "pugixml: MIT licence, Copyright (c) Arseny Kapoulkine."},
      {{"libz"}, "zlib: zlib licence, Copyright (c) Jean-loup Gailly and Mark Adler."},
      {{"libzip"}, "libzip: BSD 3-clause licence, Copyright (c) Dieter Baron and Thomas Klausner."},
      {{"libdeflate"}, "libdeflate: MIT licence, Copyright (c) Eric Biggers."},
      {{"libzstd"}, "Zstandard: BSD licence, Copyright (c) Meta Platforms, Inc."},
      {{"liblzma"}, "XZ Utils (liblzma): BSD Zero Clause licence, the XZ Utils authors."},
      {{"libbz2"}, "bzip2: BSD-style licence, Copyright (c) Julian Seward."},
      {{"libxml2"}, "libxml2: MIT licence, Copyright (c) Daniel Veillard."},
      {{"libbrotlicommon", "libbrotlidec", "libbrotlienc"}, "Brotli: MIT licence, Copyright (c) the Brotli authors."},
      {{"libcrypto", "libssl"}, "OpenSSL: Apache licence 2.0, Copyright (c) The OpenSSL Project Authors."},
      {{"libpcre2-8"}, "PCRE2: BSD licence, Copyright (c) University of Cambridge."},
      {{"libsnappy"}, "Snappy: BSD 3-clause licence, Copyright (c) Google Inc."},
      {{"libcurl"}, "libcurl: curl licence, Copyright (c) Daniel Stenberg."},
      {{"libnghttp2"}, "nghttp2: MIT licence, Copyright (c) the nghttp2 contributors."},
      {{"libssh2"}, "libssh2: BSD 3-clause licence, Copyright (c) the libssh2 authors."},
      {{"libssh"}, "libssh: GNU LGPL 2.1, Copyright (c) the libssh authors."},
      {{"librtmp"}, "librtmp (RTMPDump): GNU LGPL 2.1, Copyright (c) Andrej Stepanchuk, Howard Chu."},
      {{"libpsl"}, "libpsl: MIT licence, Copyright (c) Tim Rühsen."},
      {{"libidn2"}, "Libidn2: GNU LGPL 3 or GNU GPL 2, Copyright (c) Simon Josefsson, Tim Rühsen."},
      {{"libunistring"}, "GNU libunistring: GNU LGPL 3 or GNU GPL 2, Copyright (c) Free Software Foundation."},
      {{"libgnutls"}, "GnuTLS: GNU LGPL 2.1, Copyright (c) Free Software Foundation and others."},
      {{"libnettle", "libhogweed"}, "Nettle: GNU LGPL 3 or GNU GPL 2, Copyright (c) Niels Möller."},
      {{"libgmp"}, "GNU MP: GNU LGPL 3 or GNU GPL 2, Copyright (c) Free Software Foundation."},
      {{"libtasn1"}, "Libtasn1: GNU LGPL 2.1, Copyright (c) Free Software Foundation."},
      {{"libp11-kit"}, "p11-kit: BSD 3-clause licence, Copyright (c) Red Hat, Inc."},
      {{"libgssapi_krb5", "libkrb5", "libk5crypto", "libkrb5support", "libcom_err"},
       "MIT Kerberos: MIT licence, Copyright (c) Massachusetts Institute of Technology."},
      {{"libkeyutils"}, "keyutils: GNU LGPL 2.1, Copyright (c) Red Hat, Inc."},
      {{"libldap", "liblber"}, "OpenLDAP: OpenLDAP Public License 2.8, Copyright (c) The OpenLDAP Foundation."},
      {{"libsasl2"}, "Cyrus SASL: BSD-style licence, Copyright (c) Carnegie Mellon University."},
      {{"libicuuc", "libicudata", "libicui18n"}, "ICU: Unicode licence, Copyright (c) Unicode, Inc. and others."},
      {{"libusb-1.0"}, "libusb: GNU LGPL 2.1, Copyright (c) the libusb authors."},
      {{"libudev"}, "libudev (systemd): GNU LGPL 2.1, Copyright (c) the systemd authors."},
      {{"libbsd", "libmd"}, "libbsd and libmd: BSD licences, Copyright (c) Guillem Jover and others."},
      {{"libffi"}, "libffi: MIT licence, Copyright (c) Anthony Green, Red Hat, Inc. and others."},
  };
  return kNotices;
}

// The C and C++ runtime, the loader and the compiler's sanitizer runtimes
// (test builds): part of the system, not shipped.
constexpr std::string_view kSystem[] = {"linux-vdso", "ld-linux", "libc",     "libm",     "libdl",    "libpthread",
                                        "librt",      "libresolv", "libstdc++", "libgcc_s", "libasan",  "libubsan",
                                        "libtsan",    "liblsan"};

// Returns a view into the argument, not a copy, so the caller's text must outlive the result.
// "/usr/lib/libz.so.1" gives "libz.so.1", and a name without a slash comes back unchanged.
std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folder is cut off first, so full paths work as well as bare names. For the stem "libz",
// "libz.so.1" leaves ".so.1" and matches, while "libzstd.so.1" leaves "std.so.1" and does not. The
// "-" case lets "ld-linux" cover "ld-linux-x86-64.so.2".
bool matches(std::string_view library, std::string_view stem) {
  library = file_name(library);
  if (!library.starts_with(stem)) return false;
  const std::string_view rest = library.substr(stem.size());
  return rest.starts_with(".so") || rest.starts_with("-");
}

bool any_matches(std::span<const std::string> libraries, std::string_view stem) {
  return std::any_of(libraries.begin(), libraries.end(), [&](const std::string& l) { return matches(l, stem); });
}

// Tests that the path leads to a regular file, without opening it. The overload with an error code
// turns a failed lookup into false instead of an exception.
bool readable(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error);
}

}  // namespace

std::vector<std::string> loaded_libraries() {
  std::vector<std::string> names;
  // The loader's C interface takes a plain function pointer, so the lambda captures nothing and
  // receives the vector through the data pointer.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& out = *static_cast<std::vector<std::string>*>(data);
        // The main program is listed with an empty name and is skipped here. The name is copied
        // into a string because the loader owns the original.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') out.emplace_back(file_name(info->dlpi_name));
        // Zero asks for the next object; any other value would end the walk early.
        return 0;
      },
      &names);
  return names;
}

std::string notices_for(std::span<const std::string> libraries) {
  std::string text =
      "HALDORA uses these libraries and fonts. Each stays under its own licence; the full texts are installed with "
      "their packages under /usr/share/doc.\n\n";
  // Compiled into the program itself.
  text += "Dear ImGui: MIT licence, Copyright (c) Omar Cornut.\n";
  text += "nlohmann/json: MIT licence, Copyright (c) Niels Lohmann.\n";
  // Going through the table rather than the libraries keeps the order fixed and prints no row
  // twice. A library without a row adds nothing here; unnoticed_libraries is the function that
  // reports it.
  for (const Notice& notice : notices()) {
    if (std::any_of(notice.stems.begin(), notice.stems.end(),
                    [&](std::string_view stem) { return any_matches(libraries, stem); })) {
      text += notice.text;
      text += '\n';
    }
  }
  const gui::FontFiles fonts;
  // The three faces share one notice, so finding any one of them is enough.
  if (readable(fonts.latin) || readable(fonts.bold) || readable(fonts.monospace)) {
    text += "\nDejaVu fonts: Bitstream Vera licence with the DejaVu changes in the public domain.\n";
  }
  if (readable(fonts.cjk)) text += "Noto Sans CJK: SIL Open Font License 1.1, Copyright (c) Google and Adobe.\n";
  return text;
}

// Names are returned as they were passed in, with their folder if they had one, in the same order
// and with duplicates kept. An empty result means that every library is either part of the system
// runtime or has a row in the table.
std::vector<std::string> unnoticed_libraries(std::span<const std::string> libraries) {
  std::vector<std::string> missing;
  for (const std::string& library : libraries) {
    const bool system = std::any_of(std::begin(kSystem), std::end(kSystem),
                                    [&](std::string_view stem) { return matches(library, stem); });
    const bool noticed = std::any_of(notices().begin(), notices().end(), [&](const Notice& notice) {
      return std::any_of(notice.stems.begin(), notice.stems.end(),
                         [&](std::string_view stem) { return matches(library, stem); });
    });
    if (!system && !noticed) missing.push_back(library);
  }
  return missing;
}

}  // namespace haldora::app
