target_link_libraries(${name} PRIVATE haldora-app testkit)
haldora_build_paths(${name} HALDORA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
