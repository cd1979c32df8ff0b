# The product: libzel.so, every folder's static library linked in whole, exporting only the ZEL_ functions;
# and its installation as a C library ships (library, header, pkg-config file, CMake package).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The exported symbols are kept in one list, cmake/zel_exports.txt: the linker's version script is made from it
# here, the product test's list in tests/product. Editing the list configures again; the script is rewritten
# only when its text changes, and a changed script relinks the library.
set(ZEL_EXPORT_LIST ${PROJECT_SOURCE_DIR}/cmake/zel_exports.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEL_EXPORT_LIST})
file(STRINGS ${ZEL_EXPORT_LIST} ZEL_EXPORTED_SYMBOLS REGEX "^[^#]")
list(TRANSFORM ZEL_EXPORTED_SYMBOLS STRIP)
list(FILTER ZEL_EXPORTED_SYMBOLS EXCLUDE REGEX "^$")
foreach(symbol IN LISTS ZEL_EXPORTED_SYMBOLS)
  if(NOT symbol MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "${ZEL_EXPORT_LIST}: \"${symbol}\" is not a symbol name")
  endif()
endforeach()
set(unique_symbols ${ZEL_EXPORTED_SYMBOLS})
list(REMOVE_DUPLICATES unique_symbols)
if(NOT unique_symbols STREQUAL ZEL_EXPORTED_SYMBOLS)
  message(FATAL_ERROR "${ZEL_EXPORT_LIST} names a symbol twice")
endif()

set(ZEL_EXPORT_MAP ${PROJECT_BINARY_DIR}/exports/libzel.map)
set(export_map_names "")
foreach(symbol IN LISTS ZEL_EXPORTED_SYMBOLS)
  string(APPEND export_map_names "    ${symbol};\n")
endforeach()
file(CONFIGURE OUTPUT ${ZEL_EXPORT_MAP} @ONLY CONTENT
"/* Made by CMake from cmake/zel_exports.txt; change that list, not this file.
   The only symbols libzel.so exports: the ZEL_ functions. Everything else linked into it, the standard
   library's and Crypto++'s template instances included, stays local. */
{
  global:
@export_map_names@  local:
    *;
};
")

add_library(zel SHARED ${PROJECT_SOURCE_DIR}/cmake/zel_header_check.c)
# Every folder's archive goes in whole; linking the top folder as well brings in their outside libraries and
# relinks the library when an archive changes.
set(whole_archives)
foreach(folder IN LISTS ZEL_FOLDERS)
  if(TARGET zel_${folder})
    list(APPEND whole_archives $<TARGET_FILE:zel_${folder}>)
  endif()
endforeach()
target_link_options(zel PRIVATE LINKER:--whole-archive ${whole_archives} LINKER:--no-whole-archive)
target_link_libraries(zel PRIVATE zel_client)
target_compile_options(zel PRIVATE ${ZEL_WARNINGS})
target_include_directories(zel PRIVATE ${PROJECT_SOURCE_DIR}
  INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/client> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_options(zel PRIVATE -Wl,--version-script=${ZEL_EXPORT_MAP} -Wl,--no-undefined)
# Never unmapped by dlclose: the client lives to the end of the process and its threads may still be running
# library code, so the exit's teardown runs at the process's exit, with the library still there.
target_link_options(zel PRIVATE -Wl,-z,nodelete)
set_target_properties(zel PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${ZEL_EXPORT_MAP}
  PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/client/zel.h)

install(TARGETS zel EXPORT zelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT zelTargets NAMESPACE zel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zel)

set(ZEL_PACKAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/package)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zelConfig.cmake.in ${ZEL_PACKAGE_DIR}/zelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zel)
write_basic_package_version_file(${ZEL_PACKAGE_DIR}/zelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${ZEL_PACKAGE_DIR}/zelConfig.cmake ${ZEL_PACKAGE_DIR}/zelConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zel)

# The pkg-config file finds the prefix from its own place, so the installed tree can be moved.
file(RELATIVE_PATH ZEL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zel.pc.in ${ZEL_PACKAGE_DIR}/zel.pc @ONLY)
install(FILES ${ZEL_PACKAGE_DIR}/zel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
