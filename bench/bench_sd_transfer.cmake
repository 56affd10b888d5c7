target_link_libraries(${name} PRIVATE haldora-app testkit-usb testkit)
target_compile_definitions(${name} PRIVATE HALDORA_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
