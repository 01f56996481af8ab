# Run at install time (from cmake/TezInstall.cmake) for the prefix being
# installed into: copies the settings files and the trace filter of
# share/tez/ into the runtime folder, where the setup utility's presets copy
# them and the driver reads the filter, with the settings of the installed
# store's emulator as tez.ini (kept when there); writes the systemd
# user unit for tezsim and, unless one is there, the sample settings store
# that points the driver at the simulated emulator.
#   in: TEZ_INSTALL_RUNTIME, TEZ_INSTALL_BINDIR, TEZ_INSTALL_DATADIR,
#       TEZ_RUNTIME_TO_DATA, TEZ_TEMPLATES
set(tez_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(tez_runtime "${CMAKE_INSTALL_PREFIX}/${TEZ_INSTALL_RUNTIME}")

file(GLOB tez_settings RELATIVE "${tez_root}/${TEZ_INSTALL_DATADIR}/tez"
  "${tez_root}/${TEZ_INSTALL_DATADIR}/tez/*.ini" "${tez_root}/${TEZ_INSTALL_DATADIR}/tez/TEZTRACE.CFG")
foreach(file ${tez_settings})
  set(copy "${tez_root}/${TEZ_INSTALL_RUNTIME}/${file}")
  message(STATUS "Installing: ${copy}")
  file(REMOVE "${copy}")
  configure_file("${tez_root}/${TEZ_INSTALL_DATADIR}/tez/${file}" "${copy}" COPYONLY)
endforeach()
set(tez_ini "${tez_root}/${TEZ_INSTALL_RUNTIME}/tez.ini")
if(EXISTS "${tez_root}/${TEZ_INSTALL_DATADIR}/tez/tezpcs.ini" AND NOT EXISTS "${tez_ini}")
  message(STATUS "Installing: ${tez_ini}")
  configure_file("${tez_root}/${TEZ_INSTALL_DATADIR}/tez/tezpcs.ini" "${tez_ini}" COPYONLY)
endif()

set(TEZSIM "${CMAKE_INSTALL_PREFIX}/${TEZ_INSTALL_BINDIR}/tezsim")
set(unit "${tez_root}/${TEZ_INSTALL_DATADIR}/systemd/user/tezsim.service")
message(STATUS "Installing: ${unit}")
configure_file("${TEZ_TEMPLATES}/tezsim.service.in" "${unit}" @ONLY)

# The settings store sits in /etc/tez for an install under /usr, as the
# library looks for it there, else in the prefix's etc/tez.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(store "$ENV{DESTDIR}/etc/tez/registry.reg")
else()
  set(store "${tez_root}/etc/tez/registry.reg")
endif()
if(EXISTS "${store}")
  message(STATUS "Up-to-date: ${store} (kept: it may hold the setup utility's choices)")
else()
  message(STATUS "Installing: ${store}")
  set(TEZ_RUNTIME_FOLDER "${tez_runtime}")
  configure_file("${TEZ_TEMPLATES}/registry.reg.in" "${store}" @ONLY NEWLINE_STYLE UNIX)
endif()
