# haldora_library(<target> [DEPS <public deps>...] [PRIVATE_DEPS <deps>...]
#                 [SOURCES <files>...] [TEST_DEPS <deps>...])
#
# Declares one library of libs/<folder>: sources are src/**/*.cpp unless
# SOURCES is given, public headers live in include/, and tests/**/*.cpp
# become one GoogleTest binary named <target>-tests.
function(haldora_library target)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;SOURCES;TEST_DEPS" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})

  if(HALDORA_BUILD_TESTS)
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tsrcs)
      add_executable(${target}-tests ${tsrcs})
      target_include_directories(${target}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${target}-tests PRIVATE ${target} ${A_TEST_DEPS} testkit
                            GTest::gmock GTest::gtest_main)
      # Listing the tests runs the binary's static set-up; on a machine busy
      # with a parallel build that can pass the 5 s default, and a listing
      # that times out fails the whole run.
      gtest_discover_tests(${target}-tests
        DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES ENVIRONMENT "HALDORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endif()
  endif()
endfunction()
