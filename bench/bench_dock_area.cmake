target_link_libraries(${name} PRIVATE haldora-app testkit-gui)
# The headless host the docking area's tests draw it in.
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/haldora/tests/unit)
