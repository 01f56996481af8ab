# The install tree beyond the components' own files: the development files
# (headers, CMake package, pkg-config modules), the manual pages, the
# documentation, the runtime folder's links to the settings files, the
# simulator's sample settings store and its systemd user unit.  Two
# components: Runtime (everything a program needs to run, the tools, the
# documentation) and Development (what a program needs to be built).
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tez DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT Development)
install(TARGETS tez_headers EXPORT TEZTargets)

# pkg-config modules.  Installed under /usr they name plain paths, as the
# system's own modules do; elsewhere they find the prefix from their own
# place and give programs a RUNPATH to the library directory, so a program
# built against /opt/tez runs without LD_LIBRARY_PATH.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(TEZ_PC_PREFIX "/usr")
  set(TEZ_PC_RPATH "")
else()
  file(RELATIVE_PATH tez_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" tez_pc_to_prefix "${tez_pc_to_prefix}")
  set(TEZ_PC_PREFIX "\${pcfiledir}/${tez_pc_to_prefix}")
  set(TEZ_PC_RPATH "-Wl,-rpath,\${libdir} ")
endif()

if(TARGET tez32)
  install(EXPORT TEZTargets NAMESPACE TEZ:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TEZ
    COMPONENT Development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TEZConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TEZConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TEZ)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/TEZConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/TEZConfig.cmake ${PROJECT_BINARY_DIR}/TEZConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TEZ COMPONENT Development)

  foreach(module tez teztrc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${module}.pc.in ${PROJECT_BINARY_DIR}/${module}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${module}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
      COMPONENT Development)
  endforeach()
endif()

# Manual pages: one per tool built, and the API overview with the
# development files.
set(tez_man ${PROJECT_SOURCE_DIR}/docs/man)
foreach(tool teztrc tezsim tezhost tezlist tezcheck tezutil)
  if(TARGET ${tool})
    install(FILES ${tez_man}/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
install(FILES ${tez_man}/tez.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT Development)
install(FILES ${tez_man}/tezsim-scenario.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME sim.md)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
  FILES_MATCHING PATTERN "*.md" PATTERN "man" EXCLUDE)

# The default trace filter, linked into the runtime folder like the
# settings files.
install(FILES ${PROJECT_SOURCE_DIR}/dist/TEZTRACE.CFG DESTINATION ${CMAKE_INSTALL_DATADIR}/tez)

# Files made at install time, for the prefix installed into (which
# `cmake --install --prefix` may change): the runtime folder's links to the
# settings files and the trace filter, the systemd user unit naming the installed tezsim, and
# the sample settings store for the simulated emulator.
file(RELATIVE_PATH tez_runtime_to_data ${CMAKE_INSTALL_FULL_LIBDIR}/tez
  ${CMAKE_INSTALL_FULL_DATADIR}/tez)
install(CODE "
  set(TEZ_INSTALL_RUNTIME \"${TEZ_INSTALL_RUNTIME}\")
  set(TEZ_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TEZ_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(TEZ_RUNTIME_TO_DATA \"${tez_runtime_to_data}\")
  set(TEZ_TEMPLATES \"${PROJECT_SOURCE_DIR}/dist\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/TezInstallTime.cmake\")")
if(PROJECT_IS_TOP_LEVEL)
  include(${PROJECT_SOURCE_DIR}/cmake/TezPackage.cmake)
endif()
