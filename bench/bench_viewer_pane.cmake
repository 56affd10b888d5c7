target_link_libraries(${name} PRIVATE haldora-app testkit-gui)
target_compile_definitions(${name} PRIVATE HALDORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
