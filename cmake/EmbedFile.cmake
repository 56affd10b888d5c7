# haldora_embed_file(<target> INPUT <file> SYMBOL <name>)
#
# Builds <file> into <target> as `extern const unsigned char <name>[]` (with
# a terminating zero byte that is not counted) and
# `extern const std::size_t <name>_size`, both in the global namespace. g++ 12
# has no #embed, so a build step writes the bytes out as a C++ array; it runs
# again whenever the file changes.
function(haldora_embed_file target)
  cmake_parse_arguments(A "" "INPUT;SYMBOL" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${A_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${A_INPUT} -DOUTPUT=${out} -DSYMBOL=${A_SYMBOL}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${A_INPUT} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${A_INPUT}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED INPUT AND DEFINED OUTPUT AND DEFINED SYMBOL)
  file(READ ${INPUT} hex HEX)
  file(SIZE ${INPUT} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Keep lines short for compilers and editors.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
  file(WRITE ${OUTPUT}.tmp
    "// Written by cmake/EmbedFile.cmake from ${INPUT}; do not edit.\n"
    "#include <cstddef>\n"
    "extern const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
    "extern const std::size_t ${SYMBOL}_size = ${size};\n")
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
endif()
