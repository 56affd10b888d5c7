target_link_libraries(${name} PRIVATE kolven-link testkit-usb testkit zvd dbc fenwyr-files)
haldora_build_paths(${name} HALDORA_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
