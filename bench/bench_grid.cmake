target_link_libraries(${name} PRIVATE haldora-gui testkit-gui)
