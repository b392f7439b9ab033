# vorlane_build_web_page(<web folder> [CATALOG_URL <address>])
# Builds the page (`npm run build` in <web folder>, which writes dist/) while
# CMake configures, whenever dist/ is missing or older than a source of the
# page, so that the folder globbed by vorlane_embed_assets right after is
# complete: the page's bundles carry content hashes in their names, which a
# build step could not tell the embedding in time. Every source of the page
# is a configure dependency, so `cmake --build` reconfigures, and so
# rebuilds the page, when one of them changes or a file is added or removed.
# CATALOG_URL is the page's built-in module catalog address (none when
# empty), handed to the build as VORLANE_CATALOG_URL; the stamp keeps it, so
# a changed address builds the page again.
function(vorlane_build_web_page web)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CATALOG_URL" "")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false
    "${web}/src/*" "${web}/public/*")
  foreach(name index.html package.json package-lock.json vite.config.ts tsconfig.json)
    if(EXISTS "${web}/${name}")
      list(APPEND sources "${web}/${name}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})

  set(stamp "${CMAKE_BINARY_DIR}/web-page.stamp")
  set(stale FALSE)
  if(NOT EXISTS "${web}/dist/index.html" OR NOT EXISTS "${stamp}")
    set(stale TRUE)
  else()
    file(READ "${stamp}" built_catalog)
    if(NOT built_catalog STREQUAL "${arg_CATALOG_URL}")
      set(stale TRUE)
    endif()
  endif()
  foreach(source IN LISTS sources)
    if(NOT stale AND "${source}" IS_NEWER_THAN "${stamp}")
      set(stale TRUE)
    endif()
  endforeach()
  if(NOT stale)
    return()
  endif()

  find_program(VORLANE_NPM npm)
  if(NOT VORLANE_NPM)
    message(FATAL_ERROR "The page in ${web} is built with npm, which is not installed: "
      "install Node.js and npm (scripts/install-deps does), then configure again.")
  endif()
  if(NOT EXISTS "${web}/node_modules")
    message(FATAL_ERROR "The page's packages are missing (${web}/node_modules): "
      "run scripts/install-deps, which runs `npm ci` there, then configure again.")
  endif()
  message(STATUS "Building the page: npm run build in ${web}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "VORLANE_CATALOG_URL=${arg_CATALOG_URL}"
            "${VORLANE_NPM}" run build
    WORKING_DIRECTORY "${web}"
    RESULT_VARIABLE failed
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "npm run build failed in ${web}:\n${output}")
  endif()
  file(WRITE "${stamp}" "${arg_CATALOG_URL}")
endfunction()
