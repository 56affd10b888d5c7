target_link_libraries(${name} PRIVATE haldora-config)
target_compile_definitions(${name} PRIVATE
  ZOVCONFIG_XSD="${CMAKE_SOURCE_DIR}/libs/zvd/data/ZovConfig.xsd")
