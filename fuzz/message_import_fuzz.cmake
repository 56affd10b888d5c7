fuzz_app_sources(${name} SOURCES editors/messages/file_formats/checks.cpp editors/messages/file_formats/csv.cpp
                 editors/messages/file_formats/kvaser.cpp editors/messages/list_operations.cpp
                 editors/messages/rows.cpp LIBRARIES haldora-ui haldora-gui-core fenwyr-files fenwyr-core)
