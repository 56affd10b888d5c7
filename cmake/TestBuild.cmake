# How the test binaries are compiled. The code under test keeps the build
# type's optimisation; what changes is only the tests' own translation
# units, which are mostly GoogleTest macro expansions: optimising those at
# -O3 costs more compile time than it ever saves at run time. Every test
# binary is also compiled over one precompiled header of what nearly all
# test files include. Together this halves the compile time of a clean
# build's tests, which is most of a clean build.
#
# Test binaries are found by what they link (GTest::gtest_main), so a new
# one needs nothing here.

set(HALDORA_TEST_PCH
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map>
  <memory> <optional> <string> <string_view> <thread> <vector>
  <fmt/format.h>)
# nlohmann/json is left out: it would add a third to every test file's
# start-up cost (the header is loaded whole), and few test files use it.

# haldora_test_batches(<out-var> <files-per-batch> <sources>...)
# Source files that #include a batch of test files each, in their order,
# written into the build folder. Most of a test file's compile time goes to
# the program's headers and the templates they instantiate, which a batch
# compiles once instead of once a file. The files are named relative to the
# source tree (the target needs it on its include path), so the batches of
# another clone read the same and the compiler cache takes their objects
# too. A batch is rewritten only when its list changes.
function(haldora_test_batches out size)
  set(batches)
  set(content "")
  set(in_batch 0)
  set(index 0)
  list(LENGTH ARGN count)
  set(seen 0)
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    math(EXPR seen "${seen} + 1")
    if(in_batch EQUAL size OR seen EQUAL count)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/batches/${out}_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}")
      list(APPEND batches ${batch})
      set(content "")
      set(in_batch 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

function(haldora_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    haldora_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(haldora_configure_test_binaries)
  haldora_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(NOT "GTest::gtest_main" IN_LIST libs)
      continue()
    endif()
    target_precompile_headers(${t} PRIVATE ${HALDORA_TEST_PCH})
    # At -O1 over this header, in the release build and under
    # ThreadSanitizer, g++ 12 reports std::string concatenations and
    # moved-from optionals inlined from libstdc++ as out of bounds or maybe
    # uninitialised where they are not (AddressSanitizer's instrumentation
    # keeps it from seeing them); the library code keeps these warnings.
    if(CMAKE_BUILD_TYPE STREQUAL "Release" OR HALDORA_TSAN)
      target_compile_options(${t} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
                             -Wno-restrict -Wno-maybe-uninitialized)
    endif()
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
      target_compile_options(${t} PRIVATE -O1)
    endif()
    # Under the sanitizers the tests' own files compile without optimising
    # (the code under test keeps -O1): they are instrumented all the same
    # and compile in about 60% of the time.
    if(HALDORA_SANITIZE OR HALDORA_TSAN)
      target_compile_options(${t} PRIVATE -O0)
    endif()
    # Nor do they carry the null and alignment checks at every member
    # access of their unoptimised code: each check keeps a descriptor in
    # the binary's writable data, which made the program's test binaries
    # 540 MB of it, relocated, registered and scanned for leaks by every
    # test's process (about a second each), and a quarter of the memory and
    # a fifth of the time of their compiles. A null pointer met by a test
    # still stops it (AddressSanitizer reports the fault); the program's
    # and the libraries' own files keep every check (the program's inline
    # code that a test file compiles in goes without these two).
    if(HALDORA_SANITIZE)
      target_compile_options(${t} PRIVATE -fno-sanitize=null,alignment)
    endif()
  endforeach()
endfunction()
