# vorlane_module_catalog_url(<origin> <out-var>)
# The page's built-in address of the signed module catalog on the catalog
# host `origin` (the build setting VORLANE_MODULE_CATALOG): empty for an
# empty origin (the build offers no catalog check), else
# "<origin>/Vorlane/modules/qa/catalog.json"; the page asks for its signature
# at the same address with ".sig" appended. The origin must be
# "https://<host>[:<port>]" with a host name or IPv4 address and nothing
# after it; anything else stops the configure, since the page would only
# fail every catalog check later.
function(vorlane_module_catalog_url origin out_var)
  if(origin STREQUAL "")
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  if(NOT origin MATCHES "^https://(${label}(\\.${label})*)(:([0-9]+))?$")
    message(FATAL_ERROR "VORLANE_MODULE_CATALOG must be the https origin of the catalog host, "
      "https://<host>[:<port>] without path, query, user name or trailing slash "
      "(or empty for none), not \"${origin}\"")
  endif()
  set(port "${CMAKE_MATCH_6}")
  if(NOT port STREQUAL "" AND (port LESS 1 OR port GREATER 65535 OR port MATCHES "^0"))
    message(FATAL_ERROR "VORLANE_MODULE_CATALOG names the port \"${port}\"; "
      "a port is a number from 1 to 65535 without leading zeros")
  endif()
  set(${out_var} "${origin}/Vorlane/modules/qa/catalog.json" PARENT_SCOPE)
endfunction()

# As a script (cmake -DVORLANE_MODULE_CATALOG=<origin> -P <this file>): the
# check alone, printing the page's address; the configure tests use it.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vorlane_module_catalog_url("${VORLANE_MODULE_CATALOG}" url)
  message(STATUS "catalog: ${url}")
endif()
