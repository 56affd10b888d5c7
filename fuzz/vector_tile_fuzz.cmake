# The reader alone: it needs nothing else of the program.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/haldora/src/vector_map/reader.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/haldora/src)
