# Run by CPack once the package's files are staged: a package installed under /usr keeps its
# settings in /etc (/etc/razud32/RAZUD32.INI, where the kernel looks for it), not in /usr/etc.
if(CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr" AND CPACK_TEMPORARY_DIRECTORY)
  set(staged "${CPACK_TEMPORARY_DIRECTORY}")
  if(IS_DIRECTORY "${staged}/usr/etc")
    file(MAKE_DIRECTORY "${staged}/etc")
    file(GLOB settings RELATIVE "${staged}/usr/etc" "${staged}/usr/etc/*")
    foreach(entry ${settings})
      file(RENAME "${staged}/usr/etc/${entry}" "${staged}/etc/${entry}")
    endforeach()
    file(REMOVE_RECURSE "${staged}/usr/etc")
  endif()
endif()
