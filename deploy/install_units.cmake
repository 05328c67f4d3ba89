# install_units.cmake -- run by `cmake --install`: writes the systemd units with the programs' installed path,
# which is known only at install time (--prefix may differ from the configured prefix).
# In: KESTRUNE_UNIT_SOURCES (the *.service.in files), KESTRUNE_UNIT_DIR and KESTRUNE_CONFIG_DIR.
if(IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
  set(prefix "${CMAKE_INSTALL_PREFIX}")
else()
  get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
endif()
set(KESTRUNE_BINDIR "${prefix}/bin")
foreach(source IN LISTS KESTRUNE_UNIT_SOURCES)
  get_filename_component(name "${source}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  set(target "$ENV{DESTDIR}${prefix}/${KESTRUNE_UNIT_DIR}/${name}")
  message(STATUS "Installing: ${target}")
  configure_file("${source}" "${target}" @ONLY)
endforeach()
