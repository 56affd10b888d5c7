target_link_libraries(${name} PRIVATE haldora-app testkit)
target_compile_definitions(${name} PRIVATE HALDORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
