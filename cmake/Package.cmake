# A Debian package of everything `cmake --install` installs (`make package`, or `cpack -G DEB` in
# the build folder). It installs under /usr, with the default settings file in
# /etc/razud32/RAZUD32.INI (a conffile: an administrator's changes survive an upgrade).
if(RAZUD_FUZZ OR WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME razud32)
set(CPACK_PACKAGE_VENDOR "The RAZUD32 developers")
set(CPACK_PACKAGE_CONTACT "The RAZUD32 developers <razud32@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "RAZUD32 client kernel, its host server razud-host and the razud client")
set(CPACK_PACKAGE_DESCRIPTION "librazud32 lets applications reach TurboIMAGE-style databases \
on a host server over TCP through a plain C interface and converts host data. razud-host serves \
databases kept in SQLite or PostgreSQL; razud is a command-line client. Headers, pkg-config \
file, CMake package and example programs are included.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies (libc, libstdc++, SQLite, libpq, OpenSSL) come from the programs
# and the libraries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES OFF)
# One package of the library, the programs and what developers use; the windowed provider
# (component windows) stays out, so that the package does not depend on Xlib.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};runtime;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};development;/")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageSettings.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/package/conffiles "/etc/razud32/RAZUD32.INI\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/conffiles)
include(CPack)
