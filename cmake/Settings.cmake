# The settings of the build. Change one with, for example:
#   cmake --preset win32 -DNAME=VALUE

set(KOV_SANITIZERS "" CACHE STRING "Sanitizers of a native build, as -fsanitize takes them")

set(KOV_TRUSTED_PUBLISHER "Tarn Game" CACHE STRING
  "The common name in the certificate with which every game loader must be signed")
set(KOV_UPDATE_SERVERS "localhost;localhost;localhost;localhost;localhost;localhost;localhost" CACHE STRING
  "The seven update servers that are asked after the page's: six on port 9009, the last on port 80")

set(KOV_PLUGIN_ID "@tarngame/kovplayer3" CACHE STRING "The name under which NPAPI browsers know the plug-in")
set(KOV_ALLOWED_DOMAINS "localhost" CACHE STRING "The sites on which Internet Explorer may run the control")
set(KOV_PRODUCT_NAME "kovplayer3" CACHE STRING "The product's name in the version block")
set(KOV_COMPANY_NAME "Tarn Game" CACHE STRING "The maker's name in the version block")
set(KOV_LEGAL_NOTICE "Copyright Tarn Game" CACHE STRING "The legal notice in the version block")

# Code reads the settings from Settings.h.
block()
  list(LENGTH KOV_UPDATE_SERVERS count)
  if(NOT count EQUAL 7)
    message(FATAL_ERROR "KOV_UPDATE_SERVERS must list seven host names")
  endif()
  list(JOIN KOV_UPDATE_SERVERS [[", "]] KOV_UPDATE_SERVERS)

  # A wildcard would let every site start games.
  if(NOT KOV_ALLOWED_DOMAINS MATCHES "^[A-Za-z0-9.-]+(;[A-Za-z0-9.-]+)*$")
    message(FATAL_ERROR "KOV_ALLOWED_DOMAINS must list host names, without wildcards")
  endif()
  list(JOIN KOV_ALLOWED_DOMAINS [[", L"]] KOV_ALLOWED_DOMAINS)

  if(NOT KOV_PLUGIN_ID MATCHES [[^[^\]+$]])
    message(FATAL_ERROR "KOV_PLUGIN_ID must be the name of one registry key")
  endif()

  # An octal escape is the one form that C++ and resource scripts both read.
  foreach(text KOV_TRUSTED_PUBLISHER KOV_PLUGIN_ID KOV_PRODUCT_NAME KOV_COMPANY_NAME KOV_LEGAL_NOTICE)
    string(REPLACE [[\]] [[\134]] ${text} "${${text}}")
    string(REPLACE [["]] [[\042]] ${text} "${${text}}")
  endforeach()

  string(REPLACE . , version_numbers ${PROJECT_VERSION})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Settings.h.in ${PROJECT_BINARY_DIR}/generated/Settings.h @ONLY)
endblock()
