target_link_libraries(${name} PRIVATE haldora-cli kolven-link testkit-usb testkit)
target_compile_definitions(${name} PRIVATE HALDORA_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
