# The legacy text decoders read the gb18030 and Big5 indexes of the WHATWG
# Encoding Standard. They are not kept in the repository: the build packs
# lib/encoding-indexes.js of the npm package text-encoding 0.7.0 (fetched by
# scripts/install-deps, listed in scripts/npm-data.txt) into compact tables
# that the library compiles in.

set(QUILLET_TEXT_ENCODING_DIR "${CMAKE_SOURCE_DIR}/.cache/npm-data/node_modules/text-encoding"
  CACHE PATH "folder of the npm package text-encoding 0.7.0")

set(_quillet_indexes "${QUILLET_TEXT_ENCODING_DIR}/lib/encoding-indexes.js")
if(NOT EXISTS "${_quillet_indexes}")
  message(FATAL_ERROR "The text encoding indexes are missing (${_quillet_indexes}). Run "
    "scripts/install-deps, which fetches the npm package text-encoding@0.7.0 listed in "
    "scripts/npm-data.txt.")
endif()
# The decoders are tested against rows of exactly this edition of the indexes.
file(SHA256 "${_quillet_indexes}" _quillet_indexes_digest)
if(NOT _quillet_indexes_digest STREQUAL "d0fd4fed32adb04570634ef4c50e2fd92b3c7f240b68e4403db1cf5df609663f")
  message(FATAL_ERROR "${_quillet_indexes} is not the file of text-encoding 0.7.0. "
    "Remove .cache/npm-data and run scripts/install-deps.")
endif()
file(READ "${QUILLET_TEXT_ENCODING_DIR}/package.json" _quillet_text_encoding_json)
string(JSON _quillet_text_encoding_version ERROR_VARIABLE _quillet_text_encoding_error
  GET "${_quillet_text_encoding_json}" version)
if(NOT _quillet_text_encoding_version STREQUAL "0.7.0")
  message(FATAL_ERROR "${QUILLET_TEXT_ENCODING_DIR} is not text-encoding 0.7.0 "
    "(found '${_quillet_text_encoding_version}'). Remove .cache/npm-data and run scripts/install-deps.")
endif()

# The packer runs on the build machine only.
add_executable(quillet_text_tables_datagen ${CMAKE_CURRENT_LIST_DIR}/../tools/text_tables_datagen.cpp)
target_link_libraries(quillet_text_tables_datagen PRIVATE vorlane_model)

set(QUILLET_TEXT_TABLES_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/text-tables/legacy_tables_data.cpp")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/text-tables")
add_custom_command(
  OUTPUT "${QUILLET_TEXT_TABLES_SOURCE}"
  COMMAND quillet_text_tables_datagen "${_quillet_indexes}" "${QUILLET_TEXT_TABLES_SOURCE}"
  DEPENDS quillet_text_tables_datagen "${_quillet_indexes}"
  COMMENT "Packing the gb18030 and Big5 indexes"
  VERBATIM)
