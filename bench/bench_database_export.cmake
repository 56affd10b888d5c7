target_link_libraries(${name} PRIVATE haldora-cli)
haldora_build_paths(${name} HALDORA_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
