target_link_libraries(${name} PRIVATE a2l)
