target_link_libraries(${name} PRIVATE haldora-app testkit-gui)
haldora_build_paths(${name} HALDORA_SOURCE_DIR ${CMAKE_SOURCE_DIR})
