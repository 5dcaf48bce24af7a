# Installs the C library, its header, a CMake package config and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kiv_binary_format EXPORT kiv_binary_formatTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kiv_binary_format.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT kiv_binary_formatTargets NAMESPACE kiv_binary_format::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kiv_binary_format)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kiv_binary_formatConfig.cmake.in
        ${PROJECT_BINARY_DIR}/kiv_binary_formatConfig.cmake
        INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kiv_binary_format)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kiv_binary_formatConfigVersion.cmake
        COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kiv_binary_formatConfig.cmake
              ${PROJECT_BINARY_DIR}/kiv_binary_formatConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kiv_binary_format)

# The pkg-config file finds the prefix from where it lies (${pcfiledir}), so an
# installed tree keeps working wherever it is installed or moved to. Only a
# directory given as an absolute path is written as it is.
set(KIV_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${KIV_PC_DIR}")
  set(KIV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix "/${KIV_PC_DIR}" "/")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(KIV_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KIV_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KIV_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kiv_binary_format.pc.in
               ${PROJECT_BINARY_DIR}/kiv_binary_format.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kiv_binary_format.pc DESTINATION ${KIV_PC_DIR})
