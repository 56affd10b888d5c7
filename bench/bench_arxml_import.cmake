target_link_libraries(${name} PRIVATE fenwyr-files testkit)
