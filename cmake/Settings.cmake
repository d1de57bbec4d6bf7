# The settings of the build. Change one with, for example:
#   cmake --preset win32 -DNAME=VALUE

set(KOV_SANITIZERS "" CACHE STRING "Sanitizers of a native build, as -fsanitize takes them")
