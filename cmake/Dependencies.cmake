# The libraries, all linked statically: zlib from Debian's binary packages, the rest from its source packages.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-sources
  OUTPUT_VARIABLE sources OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(CMAKE_POLICY_DEFAULT_CMP0077 NEW) # The variables below hold over the libraries' option() defaults.

function(add_dependency name)
  add_subdirectory(${sources}/${name} ${PROJECT_BINARY_DIR}/dependencies/${name} EXCLUDE_FROM_ALL SYSTEM)
endfunction()

# The codecs read unaligned words on purpose, and their warnings are not this project's to mend.
function(relax_checks)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -w -fno-sanitize=undefined)
  endforeach()
endfunction()

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

add_dependency(lzo2)
target_include_directories(lzo_static_lib SYSTEM INTERFACE ${sources}/lzo2/include)

set(SNAPPY_BUILD_TESTS OFF)
set(SNAPPY_BUILD_BENCHMARKS OFF)
set(SNAPPY_INSTALL OFF)
add_dependency(snappy)
# Debian adds this twin under the same output name, which Ninja refuses.
set_target_properties(snappy-static PROPERTIES OUTPUT_NAME snappy-unused)

set(lzma ${sources}/lzma/C)
add_library(lzma_sdk STATIC ${lzma}/LzmaEnc.c ${lzma}/LzmaDec.c ${lzma}/LzFind.c)
target_include_directories(lzma_sdk SYSTEM PUBLIC ${lzma})
if(WIN32)
  target_sources(lzma_sdk PRIVATE ${lzma}/LzFindMt.c ${lzma}/Threads.c)
else()
  target_compile_definitions(lzma_sdk PRIVATE _7ZIP_ST)
endif()

relax_checks(lzo_static_lib snappy lzma_sdk)

if(WIN32)
  foreach(tool ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO LIBWEBPMUX WEBPMUX EXTRAS)
    set(WEBP_BUILD_${tool} OFF)
  endforeach()
  set(WEBP_USE_THREAD OFF)
  add_dependency(libwebp)
  target_include_directories(webpdecoder SYSTEM INTERFACE ${sources}/libwebp/src)
endif()

set(INSTALL_GTEST OFF)
add_dependency(googletest)
