# The media module (src/tools/media/media.h): the readers of HEIC, HEIF and
# AVIF, JPEG XL, SVG and video clips and the export's MP4 and WebM writer,
# with the heaviest libraries (cmake/Formats.cmake) linked normally, as one
# shared library of ours: lib/selfshow/selfshow-media.so beside the stubs,
# in the build (a stripped copy, as the stubs are) and installed.  The
# tools link none of those libraries: they load the module with dlopen the
# first time such a file is met, and show every other format without it.
file(GLOB MEDIA_SOURCES CONFIGURE_DEPENDS src/tools/media/*.cpp)
list(FILTER MEDIA_SOURCES EXCLUDE REGEX "/load\\.cpp$") # the tools' side (selfshow_prepare)
add_library(selfshow_media_sources OBJECT ${MEDIA_SOURCES})
target_include_directories(selfshow_media_sources PRIVATE src)
target_link_libraries(selfshow_media_sources PUBLIC PkgConfig::SELFSHOW_MEDIA_LIBS)
set_target_properties(selfshow_media_sources PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON)

# The module: those sources, with copies of their own of the few helpers of
# the preparation they use (the bounds of a report, the signatures, the
# shared parts of the readers); it exports selfshow_media() alone.
add_library(selfshow-media MODULE $<TARGET_OBJECTS:selfshow_media_sources> src/tools/prepare/picture.cpp
            src/tools/prepare/readers/shared.cpp src/tools/prepare/signatures.cpp)
target_include_directories(selfshow-media PRIVATE src)
target_link_libraries(selfshow-media PRIVATE PkgConfig::SELFSHOW_MEDIA_LIBS Threads::Threads)
set_target_properties(selfshow-media PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/media
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# It exports selfshow_media() alone (the templates of the C++ library it
# instantiates kept to itself).
file(WRITE ${CMAKE_BINARY_DIR}/media/exports.map "{ global: selfshow_media; local: *; };\n")
target_link_options(selfshow-media PRIVATE -Wl,--version-script=${CMAKE_BINARY_DIR}/media/exports.map)
if(NOT SELFSHOW_SANITIZE AND NOT SELFSHOW_FUZZ)
  # Every symbol bound to its own libraries (a sanitizer's run time comes
  # with the program that loads it).
  target_link_options(selfshow-media PRIVATE -Wl,--no-undefined)
endif()
add_custom_command(TARGET selfshow-media POST_BUILD
  COMMAND ${stub_copy} $<TARGET_FILE:selfshow-media> ${SELFSHOW_STUB_DIR}/selfshow-media.so VERBATIM)
target_sources(selfshow_prepare PRIVATE src/tools/media/load.cpp)
list(JOIN SELFSHOW_MEDIA_PACKAGES " " media_packages)
set_source_files_properties(src/tools/media/load.cpp PROPERTIES
                            COMPILE_DEFINITIONS "SELFSHOW_MEDIA_PACKAGES=\"${media_packages}\"")
target_link_libraries(selfshow_prepare PRIVATE ${CMAKE_DL_LIBS})

# Where nothing is to be loaded (the fuzz harness, the tests) the sources
# are linked in instead, and the tools' side takes their table directly.
add_library(selfshow_media_linked INTERFACE)
target_sources(selfshow_media_linked INTERFACE $<TARGET_OBJECTS:selfshow_media_sources>)
target_link_libraries(selfshow_media_linked INTERFACE PkgConfig::SELFSHOW_MEDIA_LIBS Threads::Threads)
