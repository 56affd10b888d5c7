#pragma once
// Included ahead of every source of the fuzz build. libstdc++ 12's
// std::stable_sort and std::inplace_merge call its own get_temporary_buffer,
// which it marks deprecated since C++17, and clang reports that at every
// instantiation inside the library's header. Reading that one header here
// with the warning off quiets the library's own use only: clang judges a
// warning by the pragma state at the line it points to, and a use in our
// code still points to our line.
#include <version>

#if defined(__clang__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE <= 12
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <bits/stl_tempbuf.h>
#pragma clang diagnostic pop
#endif
