# The libraries of the picture formats the packer and the runner convert
# (tools/prepare), and lcms2 for colour management; only the tools link
# them, never the viewer stub:
#   - linked statically, so that the tools need nothing more at run time for
#     them: libjpeg-turbo, giflib, libwebp with its demuxer, libtiff (with
#     the codecs Debian builds it with: Lerc, JBIG, zstd, xz, libdeflate),
#     libdeflate also for the PNGs the tools write;
#   - linked dynamically, since Debian ships no archive of it: lcms2, which
#     the tools then need at run time (liblcms2-2, a Depends of the .deb);
#   - the heaviest, in the media module only (src/tools/media/media.h):
#     libheif (HEIC, HEIF, AVIF; with its HEVC and AV1 decoders), libjxl,
#     librsvg (which brings cairo and GLib), libavformat, libavcodec and
#     libswscale (clips, and the export's videos).  Debian ships no archives
#     of some, and the others' archives would drag in their every codec;
#     linked into the tools, they would load 130 shared libraries at every
#     start (20 ms) and keep a tool from starting where one is missing.  The
#     module, lib/selfshow/selfshow-media.so, links them dynamically and is
#     loaded by the tools the first time such a file is met; the .deb
#     recommends its libraries (SELFSHOW_MEDIA_PACKAGES).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Each library named after `libs` and `missing`, its archive where there is
# one (in NAME_LIBRARY, the name in capitals), appended to the list `libs`;
# those not found to the list `missing`.
function(selfshow_find_libraries libs missing)
  foreach(lib ${ARGN})
    string(TOUPPER ${lib} name)
    find_library(${name}_LIBRARY NAMES lib${lib}.a ${lib})
    if(NOT ${name}_LIBRARY)
      list(APPEND ${missing} ${lib})
    endif()
    list(APPEND ${libs} ${${name}_LIBRARY})
  endforeach()
  set(${libs} ${${libs}} PARENT_SCOPE)
  set(${missing} ${${missing}} PARENT_SCOPE)
endfunction()

set(SELFSHOW_FORMAT_LIBS "")
set(SELFSHOW_FORMAT_INCLUDES "")
set(missing_formats "")
selfshow_find_libraries(SELFSHOW_FORMAT_LIBS missing_formats tiff webpdemux webp jpeg gif Lerc jbig zstd lzma deflate lcms2)
find_path(JPEG_INCLUDE jpeglib.h)
find_path(GIF_INCLUDE gif_lib.h)
find_path(WEBP_INCLUDE webp/demux.h)
find_path(TIFF_INCLUDE tiffio.h)
find_path(LCMS2_INCLUDE lcms2.h)
find_path(DEFLATE_INCLUDE libdeflate.h)
foreach(inc JPEG_INCLUDE GIF_INCLUDE WEBP_INCLUDE TIFF_INCLUDE LCMS2_INCLUDE DEFLATE_INCLUDE)
  if(NOT ${inc})
    list(APPEND missing_formats ${inc})
  endif()
  list(APPEND SELFSHOW_FORMAT_INCLUDES ${${inc}})
endforeach()
pkg_check_modules(SELFSHOW_MEDIA_LIBS IMPORTED_TARGET libheif libjxl libjxl_threads librsvg-2.0 libavformat
                  libavcodec libswscale libavutil)
if(NOT SELFSHOW_MEDIA_LIBS_FOUND)
  list(APPEND missing_formats "libheif libjxl librsvg-2.0 libavformat libavcodec libswscale")
endif()
if(missing_formats)
  message(FATAL_ERROR "The format libraries are needed (${missing_formats} not found): apt-get install "
                      "libjpeg62-turbo-dev libgif-dev libwebp-dev libtiff-dev liblcms2-dev libheif-dev "
                      "libjxl-dev librsvg2-dev libavformat-dev libavcodec-dev libswscale-dev libdeflate-dev (scripts/packages.sh)")
endif()
list(REMOVE_DUPLICATES SELFSHOW_FORMAT_INCLUDES)
list(APPEND SELFSHOW_FORMAT_LIBS Threads::Threads m)

# The Debian packages of the media module's libraries, by the package that
# holds each library the module links (its soname's file where dpkg does not
# know it): what the tools name when the module cannot be loaded, and what
# the .deb recommends.
set(SELFSHOW_MEDIA_PACKAGES "")
foreach(lib heif jxl rsvg-2 avformat avcodec swscale)
  find_library(MEDIA_${lib}_SHARED NAMES lib${lib}.so)
  file(REAL_PATH "${MEDIA_${lib}_SHARED}" real)
  execute_process(COMMAND dpkg-query -S "${real}" OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND owner MATCHES "^([^:, ]+)")
    list(APPEND SELFSHOW_MEDIA_PACKAGES ${CMAKE_MATCH_1})
  else()
    get_filename_component(name "${real}" NAME)
    list(APPEND SELFSHOW_MEDIA_PACKAGES ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES SELFSHOW_MEDIA_PACKAGES)
