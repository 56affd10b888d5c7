target_link_libraries(${name} PRIVATE zvd-export testkit matlab fenwyr-files)
