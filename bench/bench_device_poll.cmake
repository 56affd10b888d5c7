target_link_libraries(${name} PRIVATE haldora-app testkit-usb testkit)
# The device tests' helpers (a job slot held by a running job).
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/haldora/tests/unit)
