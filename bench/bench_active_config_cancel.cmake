target_link_libraries(${name} PRIVATE haldora-app testkit-usb testkit)
# The device tests' emulated USB logger.
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/haldora/tests/unit)
