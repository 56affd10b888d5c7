target_link_libraries(${name} PRIVATE fenwyr-files-model)
target_link_libraries(${name} PRIVATE matlab)
