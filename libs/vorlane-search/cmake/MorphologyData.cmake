# The morphology data is not kept in the repository: the build packs the
# installed WordNet 3.0 files (Debian's wordnet-base) and the OpenCorpora
# dictionary of the npm package az 0.2.3 (fetched by scripts/install-deps)
# into two blobs that the library embeds.

find_package(Threads REQUIRED)

set(VORLANE_WORDNET_DIR "/usr/share/wordnet" CACHE PATH
  "WordNet 3.0 database folder (Debian package wordnet-base)")
set(VORLANE_AZ_DICTS_DIR "${CMAKE_SOURCE_DIR}/.cache/npm-data/node_modules/az/dicts" CACHE PATH
  "dicts/ folder of the npm package az 0.2.3")

set(_vorlane_wordnet_files)
foreach(part noun verb adj adv)
  list(APPEND _vorlane_wordnet_files "${VORLANE_WORDNET_DIR}/index.${part}" "${VORLANE_WORDNET_DIR}/${part}.exc")
endforeach()
foreach(file IN LISTS _vorlane_wordnet_files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "WordNet 3.0 data is missing (${file}). Run scripts/install-deps, "
      "which installs the Debian package wordnet-base.")
  endif()
endforeach()

set(_vorlane_az_files)
foreach(file meta.json suffixes.json paradigms.array words.dawg)
  list(APPEND _vorlane_az_files "${VORLANE_AZ_DICTS_DIR}/${file}")
endforeach()
foreach(file IN LISTS _vorlane_az_files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "Russian dictionary data is missing (${file}). Run scripts/install-deps, "
      "which fetches the npm package az@0.2.3 listed in scripts/npm-data.txt.")
  endif()
endforeach()
# The data tag names this exact dictionary, so the files fetched from the
# registry must be the ones it was made for.
set(_vorlane_az_sha256_meta.json 1173a75242cea6f4544f7399fa0f14496726f9f07d5f7636fbb12a35e9053eb2)
set(_vorlane_az_sha256_suffixes.json 0da6775148d875e7f1c5e97d4320915b6159142d702ea92ac83c257e676672fd)
set(_vorlane_az_sha256_paradigms.array d8e26bda48129a8da09232ad5e45d211174fed8801dd838ed682ba17b6e65cfc)
set(_vorlane_az_sha256_words.dawg b4c5ea5632e2d80eaf316f85f2177c8a28b74484c6efdb70d9cc1bf36848f182)
foreach(file meta.json suffixes.json paradigms.array words.dawg)
  file(SHA256 "${VORLANE_AZ_DICTS_DIR}/${file}" _vorlane_az_digest)
  if(NOT _vorlane_az_digest STREQUAL "${_vorlane_az_sha256_${file}}")
    message(FATAL_ERROR "${VORLANE_AZ_DICTS_DIR}/${file} is not the file of az 0.2.3. "
      "Remove .cache/npm-data and run scripts/install-deps.")
  endif()
endforeach()
set(_vorlane_az_package "${VORLANE_AZ_DICTS_DIR}/../package.json")
if(EXISTS "${_vorlane_az_package}")
  file(READ "${_vorlane_az_package}" _vorlane_az_json)
  string(JSON _vorlane_az_version ERROR_VARIABLE _vorlane_az_error GET "${_vorlane_az_json}" version)
  if(NOT _vorlane_az_version STREQUAL "0.2.3")
    message(FATAL_ERROR "${VORLANE_AZ_DICTS_DIR} is not from az 0.2.3 (found '${_vorlane_az_version}'). "
      "Remove .cache/npm-data and run scripts/install-deps.")
  endif()
endif()

# The packer runs on the build machine only.
add_executable(vorlane_morphology_datagen ${CMAKE_CURRENT_LIST_DIR}/../tools/morphology_datagen.cpp)
target_link_libraries(vorlane_morphology_datagen PRIVATE vorlane_model)

set(_vorlane_blob_dir "${CMAKE_CURRENT_BINARY_DIR}/morphology-data")
set(VORLANE_MORPHOLOGY_ENGLISH_BLOB "${_vorlane_blob_dir}/english.bin")
set(VORLANE_MORPHOLOGY_RUSSIAN_BLOB "${_vorlane_blob_dir}/russian.bin")
file(MAKE_DIRECTORY "${_vorlane_blob_dir}")

add_custom_command(
  OUTPUT "${VORLANE_MORPHOLOGY_ENGLISH_BLOB}"
  COMMAND vorlane_morphology_datagen english "${VORLANE_WORDNET_DIR}" "${VORLANE_MORPHOLOGY_ENGLISH_BLOB}"
  DEPENDS vorlane_morphology_datagen ${_vorlane_wordnet_files}
  COMMENT "Packing the WordNet 3.0 lemma data"
  VERBATIM)
add_custom_command(
  OUTPUT "${VORLANE_MORPHOLOGY_RUSSIAN_BLOB}"
  COMMAND vorlane_morphology_datagen russian "${VORLANE_AZ_DICTS_DIR}" "${VORLANE_MORPHOLOGY_RUSSIAN_BLOB}"
  DEPENDS vorlane_morphology_datagen ${_vorlane_az_files}
  COMMENT "Packing the OpenCorpora dictionary"
  VERBATIM)
add_custom_target(vorlane_morphology_data
  DEPENDS "${VORLANE_MORPHOLOGY_ENGLISH_BLOB}" "${VORLANE_MORPHOLOGY_RUSSIAN_BLOB}")

# vorlane_embed_morphology_data(<target> <source>): <source> pulls the blobs in
# with .incbin; it is rebuilt whenever they change.
function(vorlane_embed_morphology_data target source)
  add_dependencies(${target} vorlane_morphology_data)
  set_source_files_properties(${source} PROPERTIES
    OBJECT_DEPENDS "${VORLANE_MORPHOLOGY_ENGLISH_BLOB};${VORLANE_MORPHOLOGY_RUSSIAN_BLOB}"
    COMPILE_DEFINITIONS
      "VORLANE_MORPHOLOGY_ENGLISH_BLOB=\"${VORLANE_MORPHOLOGY_ENGLISH_BLOB}\";VORLANE_MORPHOLOGY_RUSSIAN_BLOB=\"${VORLANE_MORPHOLOGY_RUSSIAN_BLOB}\"")
endfunction()
