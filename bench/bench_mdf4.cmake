target_link_libraries(${name} PRIVATE mdf4)
