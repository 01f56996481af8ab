# Development files: the headers, a CMake package (find_package(TEZ)) and a
# pkg-config file.  The runtime directory (libraries, driver builds, tools)
# is installed by each component into ${TEZ_INSTALL_RUNTIME}.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tez DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tez_headers EXPORT TEZTargets)

if(TARGET tez32)
  install(EXPORT TEZTargets NAMESPACE TEZ:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TEZ)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TEZConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TEZConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TEZ)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/TEZConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/TEZConfig.cmake ${PROJECT_BINARY_DIR}/TEZConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TEZ)

  configure_file(${PROJECT_SOURCE_DIR}/cmake/tez.pc.in ${PROJECT_BINARY_DIR}/tez.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tez.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
