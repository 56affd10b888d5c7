target_link_libraries(${name} PRIVATE zvd dbc)
target_compile_definitions(${name} PRIVATE
  LIVE_CONFIG_LOG="${CMAKE_CURRENT_SOURCE_DIR}/live_sectors_config.zvd"
  SAMPLE_DBC="${CMAKE_SOURCE_DIR}/examples/sample.dbc")
