target_link_libraries(${name} PRIVATE haldora-services testkit)
# The loopback sink is the scripted test server of tests/servers.
haldora_build_paths(${name} HALDORA_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
