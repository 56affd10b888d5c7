target_link_libraries(${name} PRIVATE haldora-model fenwyr-files)
