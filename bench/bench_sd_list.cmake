target_link_libraries(${name} PRIVATE haldora-app testkit-gui)
