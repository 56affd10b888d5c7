target_link_libraries(${name} PRIVATE haldora-ui testkit-gui)
