# The product: libzel.so, every folder's static library linked in whole, exporting only the ZEL_ functions;
# and its installation as a C library ships (library, header, pkg-config file, CMake package).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEL_EXPORT_MAP ${PROJECT_SOURCE_DIR}/cmake/libzel.map)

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
