# Helpers shared by every folder of the tree.

set(ZEL_WARNINGS -Wall -Wextra)
if(ZEL_WERROR)
  list(APPEND ZEL_WARNINGS -Werror)
endif()

if(ZEL_SANITIZE)
  set(ZEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(-O1)
  add_compile_options(${ZEL_SANITIZER_FLAGS})
  add_link_options(${ZEL_SANITIZER_FLAGS})
endif()

# Per-build flags of the signal-processing kernels, chosen by file-name suffix.
set(ZEL_LEVEL_FLAGS_sse2 -msse2)
set(ZEL_LEVEL_FLAGS_sse3 -msse3)
set(ZEL_LEVEL_FLAGS_ssse3 -mssse3)
set(ZEL_LEVEL_FLAGS_sse41 -msse4.1)
set(ZEL_LEVEL_FLAGS_avx -mavx)

# zel_level_flags(<sources...>): files named *_sse2.cpp, *_sse3.cpp, *_ssse3.cpp, *_sse41.cpp
# and *_avx.cpp are compiled with their level's instruction-set flags; others stay plain.
function(zel_level_flags)
  foreach(src IN LISTS ARGN)
    get_filename_component(stem ${src} NAME_WE)
    string(TOLOWER ${stem} stem)
    foreach(level sse2 sse3 ssse3 sse41 avx)
      if(stem MATCHES "_${level}$")
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS ${ZEL_LEVEL_FLAGS_${level}})
      endif()
    endforeach()
  endforeach()
endfunction()

# zel_add_library(<name> [OPTIONS flags...] [DEPS targets...] [PRIVATE_DEPS targets...])
# A static library of every .cpp/.c file of the calling folder and its subfolders.
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "" "OPTIONS;DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${sources})
  zel_level_flags(${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ZEL_WARNINGS} ${ARG_OPTIONS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# zel_add_test(<name> [OPTIONS flags...] [DEPS targets...])
# One GoogleTest executable of every .cpp file of the calling folder, discovered by CTest.
function(zel_add_test name)
  cmake_parse_arguments(ARG "" "" "OPTIONS;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  zel_level_flags(${sources})
  target_compile_options(${name} PRIVATE ${ZEL_WARNINGS} ${ARG_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zel_testsupport GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "ZEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# zel_add_bench(<name> [OPTIONS flags...] [DEPS targets...])
function(zel_add_bench name)
  cmake_parse_arguments(ARG "" "" "OPTIONS;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  zel_level_flags(${sources})
  target_compile_options(${name} PRIVATE ${ZEL_WARNINGS} ${ARG_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
