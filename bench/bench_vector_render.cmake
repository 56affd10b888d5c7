# The renderer with the style, the labels and their fonts from the program.
target_link_libraries(${name} PRIVATE haldora-app)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/haldora/tests/unit)
