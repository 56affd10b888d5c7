target_link_libraries(${name} PRIVATE haldora-services)
