# Compiler options: first those of all code, the libraries' included, then those of the project's own.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

foreach(language C CXX)
  set(CMAKE_${language}_FLAGS_RELEASE "-O2 -DNDEBUG")
  set(CMAKE_${language}_FLAGS_SANITIZE "-O1 -gline-tables-only -fno-omit-frame-pointer")
endforeach()

if(KOV_SANITIZERS)
  add_compile_options(-fsanitize=${KOV_SANITIZERS} -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KOV_SANITIZERS})
endif()
if(KOV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# For every target of the project.
add_library(project_options INTERFACE)
target_include_directories(project_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
target_compile_options(project_options INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wshadow;-Wformat=2;-Werror>"
  $<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Wthread-safety>)
if(WIN32)
  target_compile_definitions(project_options INTERFACE UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0600)
endif()

# For the code that ships.
add_library(product_options INTERFACE)
target_link_libraries(product_options INTERFACE project_options)
target_compile_options(product_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
