target_link_libraries(${name} PRIVATE haldora-config testkit)
haldora_build_paths(${name} HALDORA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
