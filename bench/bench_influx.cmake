target_link_libraries(${name} PRIVATE haldora-services testkit)
# The loopback sink is the scripted test server of tests/servers.
target_compile_definitions(${name} PRIVATE HALDORA_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
