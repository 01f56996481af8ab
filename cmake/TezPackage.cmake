# Debian packages (cpack -G DEB, scripts/package.sh): tez, the run-time
# component (libraries, driver builds, tools, settings, scenarios, manual
# pages of the tools, documentation), and tez-dev, the development
# component (headers, pkg-config modules, CMake package, tez(3)).
set(CPACK_PACKAGE_NAME tez)
set(CPACK_PACKAGE_VENDOR "Norvane")
set(CPACK_PACKAGE_CONTACT "TEZ maintainers <tez@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY tez)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Installed into a staging root under the package's prefix, so the files
# made at install time name their installed places.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tez)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "screen automation for IBM 3270 and 5250 host sessions
TEZ automates host sessions of a terminal emulator through its HLLAPI
interface: the API library TEZ32 with its emulator link driver TEZcom32,
the trace report generator (teztrc), the setup utility (tezutil), and a
simulated emulator (tezsim) that also serves real TN3270 hosts through
b3270, with a TN3270 host for scenarios (tezhost).")
# The shared-library dependencies as dpkg-shlibdeps computes them (glibc,
# libstdc++, Qt 6 Widgets for tezutil), and b3270 for real TN3270 hosts.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${TEZ_INSTALL_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "b3270")
# A shlibs file, and the ldconfig trigger that makes the libraries loadable
# by name at once.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The settings store is the administrator's (the setup utility writes it):
# a conffile, kept over upgrades.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "/etc/tez/registry.reg\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
endif()

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME tez-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "screen automation for IBM 3270 and 5250 host sessions - development files
The headers of TEZ32 and TEZTRC32, their pkg-config modules (tez, teztrc),
the CMake package (find_package(TEZ): TEZ::tez32, TEZ::teztrc32) and the
manual page tez(3).")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "tez (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")

include(CPack)
