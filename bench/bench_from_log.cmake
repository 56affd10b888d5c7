target_link_libraries(${name} PRIVATE haldora-app testkit)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/haldora/tests/unit)
