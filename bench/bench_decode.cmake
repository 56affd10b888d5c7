target_link_libraries(${name} PRIVATE zvd fenwyr-core fenwyr-files-model testkit)
