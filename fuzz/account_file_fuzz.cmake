fuzz_app_sources(${name} SOURCES editors/cloud/account_files.cpp editors/cloud/account_crypt.cpp
                 LIBRARIES haldora-gui haldora-model haldora-services platform fenwyr-core OpenSSL::Crypto)
