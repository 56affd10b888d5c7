# haldora_build_paths(<target> <NAME> <path> [<NAME> <path>]...)
# Gives the sources of <target> each NAME as a `const char*` holding a file
# or folder of this build (generator expressions allowed). A path written on
# the compile command differs between two clones of the tree, and ccache
# hashes a -D value as it stands, so a fresh clone (a CI checkout, a second
# worktree) would compile every file of such a target again, the whole
# precompiled header included. The names are declared in a header that reads
# the same in every clone and goes into the target's precompiled header; the
# paths themselves live in one small source file in the build folder.
function(haldora_build_paths target)
  set(header "// Written by CMake: what ${target} knows of this build's files.\n#pragma once\n")
  set(source "// Written by CMake: this build's files, for ${target}.\n")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name path)
    string(TOLOWER "build_path_${name}" var)
    string(APPEND header "extern const char* const ${var};\n#define ${name} ${var}\n")
    string(APPEND source "extern const char* const ${var};\nconst char* const ${var} = \"${path}\";\n")
  endwhile()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/build_paths/${target})
  file(CONFIGURE OUTPUT ${dir}/haldora_build_paths.hpp CONTENT "${header}")
  file(GENERATE OUTPUT ${dir}/haldora_build_paths.cpp CONTENT "${source}")
  target_sources(${target} PRIVATE ${dir}/haldora_build_paths.cpp)
  set_source_files_properties(${dir}/haldora_build_paths.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_include_directories(${target} PRIVATE ${dir})
  # Named as is, not by its absolute path, so that the precompiled header's
  # own text reads the same in every clone too.
  target_precompile_headers(${target} PRIVATE [["haldora_build_paths.hpp"]])
endfunction()
