fuzz_app_sources(${name} SOURCES scope/layout_file.cpp scope/series.cpp LIBRARIES haldora-gui-core platform fenwyr-core)
