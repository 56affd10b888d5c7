target_link_libraries(${name} PRIVATE kolven-link testkit-usb testkit)
haldora_build_paths(${name} HALDORA_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
