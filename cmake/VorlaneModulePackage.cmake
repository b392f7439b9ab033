# vorlane_add_module_package(<name> MANIFEST <module.json> PAYLOAD <folder>
#                            OUTPUT_DIRECTORY <folder>)
# Signs <OUTPUT_DIRECTORY>/<name>.vlmod with the build's release key (from
# VORLANE_TRUST_DIR) through vorlane-sign: the manifest's `files` become those
# of the payload folder, whose files go in as payload/<relative path>. The
# target <name> builds it with `all`; it is signed again when the manifest, a
# payload file or the tool changes.
function(vorlane_add_module_package name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST;PAYLOAD;OUTPUT_DIRECTORY" "")
  foreach(required MANIFEST PAYLOAD OUTPUT_DIRECTORY)
    if(NOT arg_${required})
      message(FATAL_ERROR "vorlane_add_module_package(${name}): ${required} is needed")
    endif()
  endforeach()
  cmake_path(ABSOLUTE_PATH arg_MANIFEST BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  cmake_path(ABSOLUTE_PATH arg_PAYLOAD BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
             NORMALIZE)
  file(GLOB_RECURSE payload_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${arg_PAYLOAD}/*")
  set(package "${arg_OUTPUT_DIRECTORY}/${name}.vlmod")
  get_property(trust_folder GLOBAL PROPERTY vorlane_trust_folder)
  add_custom_command(OUTPUT "${package}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${arg_OUTPUT_DIRECTORY}"
    COMMAND vorlane-sign pack --key "${trust_folder}/release1.key" --key-id release1
            --manifest "${arg_MANIFEST}" --payload "${arg_PAYLOAD}" "${package}"
    DEPENDS vorlane-sign "${arg_MANIFEST}" ${payload_files}
    COMMENT "Signing the module package ${name}.vlmod"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${package}")
  # The release key exists once the trust folder has been read.
  add_dependencies(${name} vorlane_trust_material)
endfunction()
