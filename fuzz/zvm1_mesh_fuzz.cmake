# The mesh parser alone: it needs nothing else of the program. The parser's
# file also holds the program's built-in models; a committed seed stands in
# for them, since the target never loads one.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/haldora/src/imu3d/mesh.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/haldora/src)
target_link_libraries(${name} PRIVATE fmt::fmt)
foreach(symbol haldora_mesh_kolven2 haldora_mesh_zod haldora_mesh_zoz)
  haldora_embed_file(${name} INPUT ${CMAKE_CURRENT_SOURCE_DIR}/seeds/zvm1_mesh/one_triangle.zvm SYMBOL ${symbol})
endforeach()
