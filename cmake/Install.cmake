# What `cmake --install` puts where, and the Debian package made of it
# (`cpack -G DEB` in the build):
#   bin/                     selfshow-pack, selfshow-run
#   lib/selfshow/            every viewer stub the build made (the packer
#                            finds them beside its bin/), whatever else a
#                            build of the stubs puts there, and the media
#                            module selfshow-media.so (cmake/Media.cmake)
#   share/selfshow/web/      the browser's player page, when it was built
#   share/man/man1/          selfshow(1), selfshow-pack(1), selfshow-run(1), gzipped
#   share/doc/selfshow/      copyright (LICENSE), changelog.gz
#   share/bash-completion/completions/   selfshow-pack, selfshow-run
include(GNUInstallDirs)
# Every file and folder with its mode given, whatever the umask of the build
# and of the install (a package built under umask 077 installs what all can
# read and run).
set(SELFSHOW_PROGRAM_MODE OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(SELFSHOW_FILE_MODE OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS selfshow-pack selfshow-run RUNTIME DESTINATION bin PERMISSIONS ${SELFSHOW_PROGRAM_MODE})
# The folder as the build left it: the Linux stub, the Windows one when
# MinGW-w64 made it, the stub of any other target built into it, and the
# media module (the web target's page is no program, the module a shared
# library, which is not run).
install(DIRECTORY ${SELFSHOW_STUB_DIR}/ DESTINATION lib/selfshow
        FILE_PERMISSIONS ${SELFSHOW_PROGRAM_MODE} DIRECTORY_PERMISSIONS ${SELFSHOW_PROGRAM_MODE}
        PATTERN "*.html" PERMISSIONS ${SELFSHOW_FILE_MODE}
        PATTERN "*.so" PERMISSIONS ${SELFSHOW_FILE_MODE})
# The browser's player page, made into web/ of this build by the browser's
# own build (it needs emscripten).
install(DIRECTORY ${CMAKE_BINARY_DIR}/web/ DESTINATION share/selfshow/web OPTIONAL
        FILE_PERMISSIONS ${SELFSHOW_FILE_MODE} DIRECTORY_PERMISSIONS ${SELFSHOW_PROGRAM_MODE}
        FILES_MATCHING PATTERN "index.html")

# The manual pages, written in scdoc (docs/man/*.scd) and made into roff
# here (docs/man/roff.sh): build/man/NAME.1 to read in the build, NAME.1.gz
# to install.
set(SELFSHOW_MAN_PAGES selfshow selfshow-pack selfshow-run)
find_program(SCDOC scdoc)
if(SCDOC)
  set(man_outputs "")
  foreach(page ${SELFSHOW_MAN_PAGES})
    set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1.scd)
    set(output ${CMAKE_BINARY_DIR}/man/${page}.1)
    add_custom_command(OUTPUT ${output} ${output}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh ${CMAKE_SOURCE_DIR}/docs/man/roff.sh ${SCDOC} ${source} ${output}
      DEPENDS ${source} ${CMAKE_SOURCE_DIR}/docs/man/roff.sh
      COMMENT "Manual page ${page}(1)" VERBATIM)
    list(APPEND man_outputs ${output} ${output}.gz)
    install(FILES ${output}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${SELFSHOW_FILE_MODE})
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${man_outputs})
else()
  message(WARNING "scdoc not found: no manual pages (apt-get install scdoc, or scripts/packages.sh)")
endif()

# The licence (LICENSE) as the Debian package's copyright file, in Debian's
# machine-readable form, and the changelog it wants beside it.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(STRIP "${licence}" licence)
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: selfshow\n\n"
  "Files: *\n"
  "Copyright: 2026 The selfshow project\n"
  "License: Expat\n ${licence}\n"
  "Comment: The programs are built with libraries of other authors linked in,\n"
  " each under its own licence.  The viewer stubs carry zlib (Zlib) and the\n"
  " GCC run times (GPL-3+ with the GCC Runtime Library Exception).\n"
  " selfshow-pack and selfshow-run carry besides libpng (libpng-2.0),\n"
  " libjpeg-turbo (IJG, BSD-3-clause, Zlib), giflib (MIT), libwebp\n"
  " (BSD-3-clause), libtiff (libtiff) with LERC (Apache-2.0), JBIG-KIT\n"
  " (GPL-2+), zstd (BSD-3-clause), liblzma (0BSD) and libdeflate (MIT), and\n"
  " selfshow-run libimagequant (GPL-3+) and libgomp (GPL-3+ with the GCC\n"
  " Runtime Library Exception): those two programs as built are therefore\n"
  " distributed under the GNU General Public License, version 3 or later\n"
  " (/usr/share/common-licenses/GPL-3); the project's own sources stay under\n"
  " the Expat licence above.\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/docs/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/changelog VERBATIM)
add_custom_target(packagedocs ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} PERMISSIONS ${SELFSHOW_FILE_MODE})
# What lintian would take for a fault and is meant: the stub carries its
# zlib (it is copied into every packed file, which must start where only the
# C library is), and the packer and the runner run the same emulated PC
# with the format libraries linked in.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME selfshow PERMISSIONS ${SELFSHOW_FILE_MODE})

# One script completes both tools.
foreach(tool selfshow-pack selfshow-run)
  install(FILES ${CMAKE_SOURCE_DIR}/src/tools/completion/selfshow.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool}
          PERMISSIONS ${SELFSHOW_FILE_MODE})
endforeach()

# The Debian package.  It depends on what the programs link (the C and C++
# run times, lcms2), as dpkg-shlibdeps finds it in them, and recommends
# what they load: SDL2, which the stub and the runner load when a window is
# wanted (they run headless without it), and the libraries of the media
# module (cmake/Media.cmake), which the tools load the first time a HEIC,
# AVIF, JPEG XL, SVG or clip is met or a video exported, and without which
# they show every other format.  One package, the module in it: the tools
# and their module always come together, and what a user without the
# libraries is told to install is exactly what the package recommends.
# CPack's own dpkg-shlibdeps would take in every shared library of the
# package, the module's too, and make its libraries Depends: the programs'
# Depends are found at cpack time instead (cmake/PackageDepends.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME selfshow)
set(CPACK_PACKAGE_VENDOR "The selfshow project")
set(CPACK_PACKAGE_CONTACT "The selfshow project <selfshow@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pictures and animations that show themselves")
set(CPACK_PACKAGE_DESCRIPTION "selfshow-pack makes a picture or an animation into a file that shows it:
an executable for Linux or Windows, or one web page. It reads FLI/FLC, PNG,
JPEG, HEIC, AVIF, WebP, GIF, APNG, TIFF, JPEG XL, BMP, ICO, SVG, PNM, Targa
and video clips, in their true colours and fitted to the screen; several
make an album. The viewer is a small DOS program on an emulated VGA and
VESA PC of its own. selfshow-run shows a file the same way without packing
it, and exports what the screen showed as GIF, APNG, WebP or MP4.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
list(JOIN SELFSHOW_MEDIA_PACKAGES ", " media_recommends)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0, ${media_recommends}")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/CPackDepends.cmake CONTENT
     "set(SELFSHOW_LINKED \"$<TARGET_FILE:selfshow-pack>;$<TARGET_FILE:selfshow-run>;$<TARGET_FILE:selfshow>\")
set(SELFSHOW_DEPENDS_DIR \"${CMAKE_BINARY_DIR}/package-depends\")
include(\"${CMAKE_CURRENT_LIST_DIR}/PackageDepends.cmake\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackDepends.cmake)
# The folders it makes for the files take the umask; the package's are 0755.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageModes.cmake)
include(CPack)
