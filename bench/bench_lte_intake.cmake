target_link_libraries(${name} PRIVATE kolven-link)
