# The settings of the build. Change one with, for example:
#   cmake --preset win32 -DNAME=VALUE

set(KOV_SANITIZERS "" CACHE STRING "Sanitizers of a native build, as -fsanitize takes them")

set(KOV_TRUSTED_PUBLISHER "Tarn Game" CACHE STRING
  "The common name in the certificate with which every game loader must be signed")
set(KOV_UPDATE_SERVERS "localhost;localhost;localhost;localhost;localhost;localhost;localhost" CACHE STRING
  "The seven update servers that are asked after the page's: six on port 9009, the last on port 80")

# Code reads the settings from Settings.h.
block()
  list(LENGTH KOV_UPDATE_SERVERS count)
  if(NOT count EQUAL 7)
    message(FATAL_ERROR "KOV_UPDATE_SERVERS must list seven host names")
  endif()
  list(JOIN KOV_UPDATE_SERVERS [[", "]] KOV_UPDATE_SERVERS)
  string(REGEX REPLACE [[(["\])]] [[\\\1]] KOV_TRUSTED_PUBLISHER "${KOV_TRUSTED_PUBLISHER}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Settings.h.in ${PROJECT_BINARY_DIR}/generated/Settings.h @ONLY)
endblock()
