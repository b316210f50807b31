# What `cmake --install` puts into a prefix, and what applications find there: the library with
# its SONAME links, the TLS sockets library and the windowed provider beside it, the public
# headers, razud and razud-host, the default RAZUD32.INI in etc/razud32, the man pages, the
# host's documentation, razud32.pc and the RAZUD32 CMake package.
# Every destination is relative to the prefix, so an installed tree can be moved as a whole:
# the programs find the library through an RPATH relative to themselves, and the kernel finds
# its default settings file relative to the library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RAZUD_INSTALL_SETTINGSDIR ${CMAKE_INSTALL_SYSCONFDIR}/razud32)
set(RAZUD_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/razud32)
set(RAZUD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/RAZUD32)
# The man pages with the version filled in.
set(RAZUD_MAN_DIR ${CMAKE_BINARY_DIR}/man)

# The kernel finds the installed settings folder from the library's own place: the prefix is
# as many folders up as the library folder is deep.
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" AND NOT IS_ABSOLUTE "${RAZUD_INSTALL_SETTINGSDIR}")
  string(REGEX MATCHALL "[^/]+" libdir_parts "${CMAKE_INSTALL_LIBDIR}")
  list(LENGTH libdir_parts libdir_depth)
  target_compile_definitions(razud_kernel PRIVATE RAZUD_LIBDIR_DEPTH=${libdir_depth}
    RAZUD_SETTINGS_DIR="${RAZUD_INSTALL_SETTINGSDIR}")
endif()

# The build tree has the same layout for the settings file, so a program of its own that an
# application developer links against build/lib finds the kernel's message texts too.
configure_file(${PROJECT_SOURCE_DIR}/config/RAZUD32.INI
  ${CMAKE_BINARY_DIR}/${RAZUD_INSTALL_SETTINGSDIR}/RAZUD32.INI COPYONLY)

# One version number for the library's version block and both programs' --version.
foreach(program razud razud-host)
  if(TARGET ${program})
    target_compile_definitions(${program} PRIVATE RAZUD_VERSION_TEXT="${PROJECT_VERSION}")
  endif()
endforeach()

file(RELATIVE_PATH RAZUD_LIBDIR_FROM_BINDIR
     /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})

if(NOT RAZUD_FUZZ)
  # The build tree's include folder holds for targets of this build only; an installed package
  # names its own (INCLUDES DESTINATION below).
  set_target_properties(razud32 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>")
  install(TARGETS razud32 EXPORT RAZUD32Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/razud32
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")
  install(FILES ${PROJECT_SOURCE_DIR}/config/RAZUD32.INI
    DESTINATION ${RAZUD_INSTALL_SETTINGSDIR} COMPONENT runtime)

  foreach(program razud razud-host)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES
        INSTALL_RPATH "$ORIGIN/${RAZUD_LIBDIR_FROM_BINDIR}")
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    endif()
  endforeach()

  # The query-language library beside the kernel, which it finds through its RPATH.
  if(TARGET roduv)
    set_target_properties(roduv PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS roduv LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
    install(FILES ${PROJECT_SOURCE_DIR}/ql/README.md
      DESTINATION ${RAZUD_INSTALL_DOCDIR}/ql COMPONENT runtime)
  endif()

  # The sockets library that carries the kernel's connections over TLS (a settings file names it
  # in Library= of [Winsock]) and the windowed provider, which the kernel loads from beside
  # itself. The provider is a component of its own, left out of the Debian package: it would
  # make every installation depend on Xlib.
  if(TARGET razud32_tls)
    install(TARGETS razud32_tls LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
  endif()
  if(TARGET razud32_x11)
    install(TARGETS razud32_x11 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT windows)
  endif()

  foreach(page razud.1 razud-host.1)
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${RAZUD_MAN_DIR}/${page} @ONLY)
    install(FILES ${RAZUD_MAN_DIR}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT runtime)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/host/README.md
    DESTINATION ${RAZUD_INSTALL_DOCDIR}/host COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/host/sample_schema.txt
    DESTINATION ${RAZUD_INSTALL_DOCDIR}/host COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${RAZUD_INSTALL_DOCDIR} COMPONENT runtime)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
    DESTINATION ${RAZUD_INSTALL_DOCDIR}/examples COMPONENT development)

  # pkg-config: the prefix is worked out from the .pc file's own place, so a moved prefix still
  # gives the right flags.
  file(RELATIVE_PATH RAZUD_PREFIX_FROM_PCDIR
       /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" RAZUD_PREFIX_FROM_PCDIR "${RAZUD_PREFIX_FROM_PCDIR}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/razud32.pc.in ${CMAKE_BINARY_DIR}/razud32.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/razud32.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

  # CMake package: find_package(RAZUD32) gives the imported target RAZUD32::razud32.
  install(EXPORT RAZUD32Targets NAMESPACE RAZUD32:: DESTINATION ${RAZUD_INSTALL_CMAKEDIR}
    COMPONENT development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RAZUD32Config.cmake.in
    ${CMAKE_BINARY_DIR}/RAZUD32Config.cmake INSTALL_DESTINATION ${RAZUD_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/RAZUD32ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/RAZUD32Config.cmake ${CMAKE_BINARY_DIR}/RAZUD32ConfigVersion.cmake
    DESTINATION ${RAZUD_INSTALL_CMAKEDIR} COMPONENT development)

  # Inside this tree the examples use the same name an installed package gives.
  add_library(RAZUD32::razud32 ALIAS razud32)
endif()
