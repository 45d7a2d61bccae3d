# Read by cpack (CPACK_PROJECT_CONFIG_FILE, cmake/Install.cmake): the Debian
# package's Depends, from what the programs SELFSHOW_LINKED link, as
# dpkg-shlibdeps finds it (the media module, whose libraries are only
# recommended, left out).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# dpkg-shlibdeps works in a source tree's root: an empty debian/control.
file(MAKE_DIRECTORY ${SELFSHOW_DEPENDS_DIR}/debian)
file(WRITE ${SELFSHOW_DEPENDS_DIR}/debian/control "")
execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info ${SELFSHOW_LINKED}
                WORKING_DIRECTORY ${SELFSHOW_DEPENDS_DIR}
                OUTPUT_VARIABLE found ERROR_VARIABLE error RESULT_VARIABLE failed)
if(failed OR NOT found MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of the programs: ${error}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
