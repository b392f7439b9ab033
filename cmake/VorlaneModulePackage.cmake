# vorlane_add_module_package(<name> MANIFEST <module.json> PAYLOAD <folder>
#                            OUTPUT_DIRECTORY <folder> [PACKAGE_NAME <file stem>]
#                            [DEPENDS <file or target>...])
# Signs <OUTPUT_DIRECTORY>/<name>.vlmod (<PACKAGE_NAME>.vlmod when given)
# with the build's release key (from VORLANE_TRUST_DIR) through vorlane-sign:
# the manifest's `files` become those of the payload folder, whose files go in
# as payload/<relative path>. The target <name> builds it with `all`; it is
# signed again when the manifest, a payload file or the tool changes. A
# payload folder that the build itself fills names what fills it in DEPENDS
# instead: its files are then not listed when CMake runs.
function(vorlane_add_module_package name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST;PAYLOAD;OUTPUT_DIRECTORY;PACKAGE_NAME"
                        "DEPENDS")
  foreach(required MANIFEST PAYLOAD OUTPUT_DIRECTORY)
    if(NOT arg_${required})
      message(FATAL_ERROR "vorlane_add_module_package(${name}): ${required} is needed")
    endif()
  endforeach()
  cmake_path(ABSOLUTE_PATH arg_MANIFEST BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  cmake_path(ABSOLUTE_PATH arg_PAYLOAD BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
             NORMALIZE)
  if(arg_DEPENDS)
    set(payload_files ${arg_DEPENDS})
  else()
    file(GLOB_RECURSE payload_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${arg_PAYLOAD}/*")
  endif()
  if(NOT arg_PACKAGE_NAME)
    set(arg_PACKAGE_NAME "${name}")
  endif()
  set(package "${arg_OUTPUT_DIRECTORY}/${arg_PACKAGE_NAME}.vlmod")
  get_property(trust_folder GLOBAL PROPERTY vorlane_trust_folder)
  add_custom_command(OUTPUT "${package}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${arg_OUTPUT_DIRECTORY}"
    COMMAND vorlane-sign pack --key "${trust_folder}/release1.key" --key-id release1
            --manifest "${arg_MANIFEST}" --payload "${arg_PAYLOAD}" "${package}"
    DEPENDS vorlane-sign "${arg_MANIFEST}" ${payload_files}
    COMMENT "Signing the module package ${arg_PACKAGE_NAME}.vlmod"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${package}")
  # The release key exists once the trust folder has been read.
  add_dependencies(${name} vorlane_trust_material)
endfunction()

# Where the program looks for its starter packages: beside the built program
# (build/desktop/app/vorlane reads build/desktop/share/vorlane/starter) and,
# installed, <prefix>/share/vorlane/starter.
set(VORLANE_STARTER_DIR "${CMAKE_BINARY_DIR}/desktop/share/vorlane/starter")
set(VORLANE_STARTER_INSTALL_DIR "share/vorlane/starter")

# vorlane_add_starter_module(<name> MANIFEST <module.json.in>
#                            [PROGRAM <executable target>]
#                            [PAYLOAD <folder>]
#                            [BUILT_DIRECTORY <folder> [BUILT_DESTINATION <folder>]]
#                            [DEPENDS <file or target>...])
# One starter package, ${VORLANE_STARTER_DIR}/<name>.vlmod, built by the
# target vorlane_starter_<name> (all of them: vorlane_starters) and installed
# into <prefix>/${VORLANE_STARTER_INSTALL_DIR}. Its payload is staged in
# ${CMAKE_CURRENT_BINARY_DIR}/<name>-payload on every change, fresh each time:
# - PROGRAM, a worker's executable, as bin/<its file name> (debug sections
#   stripped, executable);
# - PAYLOAD, a source folder copied as it is (a worker's probe.json and its
#   probe/ samples);
# - BUILT_DIRECTORY, a folder the build fills (a panel's script and style
#   sheet), copied under BUILT_DESTINATION (default: the payload's top) after
#   the DEPENDS that make it have run. Name the files the build writes there
#   (or a stamp its command writes) in DEPENDS, not only their target: a
#   target alone orders the steps but does not stage again when it rebuilds.
# The manifest template is configured with @VORLANE_TARGET_TRIPLE@ (a
# worker's "target"; a panel writes "any") and @VORLANE_MODULE_GIT_SHA@.
function(vorlane_add_starter_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
                        "MANIFEST;PROGRAM;PAYLOAD;BUILT_DIRECTORY;BUILT_DESTINATION" "DEPENDS")
  if(NOT arg_MANIFEST)
    message(FATAL_ERROR "vorlane_add_starter_module(${name}): MANIFEST is needed")
  endif()
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/${name}-payload")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}-payload.stamp")
  set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${name}-module.json")
  configure_file("${arg_MANIFEST}" "${manifest}" @ONLY)
  set(commands COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
               COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}")
  set(depends ${arg_DEPENDS})
  if(arg_PAYLOAD)
    cmake_path(ABSOLUTE_PATH arg_PAYLOAD BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false "${arg_PAYLOAD}/*")
    list(APPEND depends ${sources})
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy_directory "${arg_PAYLOAD}" "${stage}")
  endif()
  if(arg_PROGRAM)
    set(program "${stage}/bin/$<TARGET_FILE_NAME:${arg_PROGRAM}>")
    list(APPEND depends ${arg_PROGRAM})
    list(APPEND commands
         COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}/bin"
         COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${arg_PROGRAM}>" "${program}")
    if(CMAKE_STRIP)
      list(APPEND commands COMMAND "${CMAKE_STRIP}" --strip-debug "${program}")
    endif()
  endif()
  if(arg_BUILT_DIRECTORY)
    set(destination "${stage}")
    if(arg_BUILT_DESTINATION)
      set(destination "${stage}/${arg_BUILT_DESTINATION}")
    endif()
    list(APPEND commands
         COMMAND "${CMAKE_COMMAND}" -E copy_directory "${arg_BUILT_DIRECTORY}" "${destination}")
  endif()
  add_custom_command(OUTPUT "${stamp}"
    ${commands}
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${depends}
    COMMENT "Staging the payload of the starter module ${name}"
    VERBATIM)
  vorlane_add_module_package(vorlane_starter_${name}
    MANIFEST "${manifest}"
    PAYLOAD "${stage}"
    OUTPUT_DIRECTORY "${VORLANE_STARTER_DIR}"
    PACKAGE_NAME "${name}"
    DEPENDS "${stamp}")
  install(FILES "${VORLANE_STARTER_DIR}/${name}.vlmod" DESTINATION "${VORLANE_STARTER_INSTALL_DIR}")
  if(NOT TARGET vorlane_starters)
    add_custom_target(vorlane_starters)
  endif()
  add_dependencies(vorlane_starters vorlane_starter_${name})
endfunction()
