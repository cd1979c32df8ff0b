# Helpers shared by every folder of the tree.

set(ZEL_WARNINGS -Wall -Wextra)
if(ZEL_WERROR)
  list(APPEND ZEL_WARNINGS -Werror)
endif()
if(CMAKE_UNITY_BUILD)
  # GCC warns of a type from an anonymous namespace used in a class "not defined in the main file"; in a
  # unity build no source file is the main file, yet each one's anonymous namespace stays its own.
  list(APPEND ZEL_WARNINGS $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

if(ZEL_SANITIZE)
  set(ZEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(-O1)
  add_compile_options(${ZEL_SANITIZER_FLAGS})
  add_link_options(${ZEL_SANITIZER_FLAGS})
endif()

# The tests' own code is compiled for debugging in every build: the code under test keeps the build's
# optimisation, and the test files (mostly expanded assertion macros) compile in half the time.
set(ZEL_TEST_OPTIMISATION -Og)

# Per-build flags of the signal-processing kernels, chosen by file-name suffix.
set(ZEL_LEVEL_FLAGS_sse2 -msse2)
set(ZEL_LEVEL_FLAGS_sse3 -msse3)
set(ZEL_LEVEL_FLAGS_ssse3 -mssse3)
set(ZEL_LEVEL_FLAGS_sse41 -msse4.1)
set(ZEL_LEVEL_FLAGS_avx -mavx)

set(ZEL_LEVELS sse2 sse3 ssse3 sse41 avx)

# zel_level_flags(<sources...>): files named *_sse2.cpp, *_sse3.cpp, *_ssse3.cpp, *_sse41.cpp
# and *_avx.cpp are compiled with their level's instruction-set flags; others stay plain.
# Every build of a kernel family (*_generic.cpp too) compiles on its own, also in a unity build: the
# builds of one family define the same names for the driver they share.
function(zel_level_flags)
  list(JOIN ZEL_LEVELS "|" level_names)
  foreach(src IN LISTS ARGN)
    get_filename_component(stem ${src} NAME_WE)
    string(TOLOWER ${stem} stem)
    foreach(level IN LISTS ZEL_LEVELS)
      if(stem MATCHES "_${level}$")
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS ${ZEL_LEVEL_FLAGS_${level}})
        # A precompiled header made without the level's flags cannot serve it.
        set_property(SOURCE ${src} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    if(stem MATCHES "_(generic|${level_names})$")
      set_property(SOURCE ${src} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# zel_add_library(<name> [OPTIONS flags...] [DEPS targets...] [PRIVATE_DEPS targets...])
# A static library of every .cpp/.c file of the calling folder and its subfolders. The files of each
# processor level go through an object library of their own, compiled with the level's flags and a
# precompiled intrinsics header of that level (parsing it is most of a kernel file's compile time).
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "" "OPTIONS;DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(level_objects)
  foreach(level IN LISTS ZEL_LEVELS)
    set(level_sources ${sources})
    list(FILTER level_sources INCLUDE REGEX "_${level}\\.cpp$")
    if(level_sources)
      list(REMOVE_ITEM sources ${level_sources})
      add_library(${name}_${level} OBJECT ${level_sources})
      set_target_properties(${name}_${level} PROPERTIES UNITY_BUILD OFF)
      target_include_directories(${name}_${level} PRIVATE ${PROJECT_SOURCE_DIR})
      target_compile_options(${name}_${level} PRIVATE ${ZEL_WARNINGS} ${ARG_OPTIONS} ${ZEL_LEVEL_FLAGS_${level}})
      target_precompile_headers(${name}_${level} PRIVATE <immintrin.h>)
      target_link_libraries(${name}_${level} PRIVATE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
      list(APPEND level_objects $<TARGET_OBJECTS:${name}_${level}>)
    endif()
  endforeach()
  add_library(${name} STATIC ${sources} ${level_objects})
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
  target_compile_options(${name} PRIVATE ${ZEL_TEST_OPTIMISATION} ${ZEL_WARNINGS} ${ARG_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zel_testsupport GTest::gtest_main GTest::gmock)
  # The source tree, for tests that check committed files against their generators; a test executable
  # run by hand finds it as well as one run by CTest.
  target_compile_definitions(${name} PRIVATE ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ZEL_SANITIZE)
    target_compile_definitions(${name} PRIVATE ZEL_SANITIZED_BUILD)
  endif()
  if(ZEL_TEST_SHARDS GREATER 0)
    # A few CTest tests per executable, each running its share of the GoogleTest tests in one process.
    math(EXPR last "${ZEL_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/shard${shard} COMMAND ${name})
      set_tests_properties(${name}/shard${shard} PROPERTIES ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${ZEL_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()

option(ZEL_HEADER_CHECK "Compile every header of the library folders alone and all of them together" ON)

# Headers that are parts of the processor-level builds: they need DSP_SSE_LEVEL and dsp/sse_build.h before
# them, so they are checked as those builds use them, behind a level-1 preamble.
set(ZEL_LEVEL_BUILD_HEADERS
  dsp/sse_build.h dsp/sse_util.h dsp/dft/dft_sse_math.h dsp/dft/dft_sse_stages.h dsp/fft/fft_butterfly_sse.h
  dsp/fft/fft_kernels_sse.h dsp/fft/fft_split_passes_sse.h dsp/iir/iir_sse.h)

# zel_add_header_check(<folders...>): one generated file per header of each folder's library, holding only
# that header, and one file holding every header of every folder, so that a header that misses an include
# or a name that two headers define differently breaks the build. Only whether they compile matters: -O0,
# no debug information, and none of them goes into a unity batch, where a neighbour would hide a missing
# include.
function(zel_add_header_check)
  set(dir ${CMAKE_BINARY_DIR}/header_check)
  set(level_preamble "#define DSP_SSE_LEVEL 1\n#include \"dsp/sse_build.h\"\n")
  set(all_text "")
  set(all_libraries)
  foreach(folder IN LISTS ARGN)
    if(NOT TARGET zel_${folder})
      continue()
    endif()
    file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(SORT headers)
    set(sources)
    foreach(header IN LISTS headers)
      set(text "#include \"${header}\"\n")
      if(header IN_LIST ZEL_LEVEL_BUILD_HEADERS)
        string(PREPEND text "${level_preamble}")
      else()
        string(APPEND all_text "${text}")
      endif()
      string(MAKE_C_IDENTIFIER ${header} stem)
      file(CONFIGURE OUTPUT ${dir}/${stem}.cpp CONTENT "${text}")
      list(APPEND sources ${dir}/${stem}.cpp)
    endforeach()
    add_library(zel_${folder}_header_check OBJECT ${sources})
    set_source_files_properties(${sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_compile_options(zel_${folder}_header_check PRIVATE ${ZEL_WARNINGS} -O0 -g0)
    target_link_libraries(zel_${folder}_header_check PRIVATE zel_${folder})
    list(APPEND all_libraries zel_${folder})
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/all_headers.cpp CONTENT "${all_text}")
  add_library(zel_all_headers_check OBJECT ${dir}/all_headers.cpp)
  set_source_files_properties(${dir}/all_headers.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_compile_options(zel_all_headers_check PRIVATE ${ZEL_WARNINGS} -O0 -g0)
  target_link_libraries(zel_all_headers_check PRIVATE ${all_libraries})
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
