# The libraries of the picture formats the packer and the runner convert
# (tools/prepare), and lcms2 for colour management; only the tools link
# them, never the viewer stub:
#   - linked statically, so that the tools need nothing more at run time for
#     them: libjpeg-turbo, giflib, libwebp with its demuxer, libtiff (with
#     the codecs Debian builds it with: Lerc, JBIG, zstd, xz, libdeflate),
#     libdeflate also for the PNGs the tools write;
#   - linked dynamically, since Debian ships no archive of them (lcms2,
#     libjxl, librsvg, which brings cairo and GLib) or its archives would drag
#     in their every codec (libheif's HEVC and AV1 decoders, libavcodec's
#     hundreds): lcms2, libheif (HEIC, HEIF, AVIF), libjxl, librsvg,
#     libavformat, libavcodec, libswscale.  The tools then need liblcms2-2,
#     libheif1, libjxl0.7, librsvg2-2, libavformat59, libavcodec59 and
#     libswscale6 at run time (the .deb depends on them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
set(SELFSHOW_FORMAT_LIBS "")
set(SELFSHOW_FORMAT_INCLUDES "")
set(missing_formats "")
foreach(lib tiff webpdemux webp jpeg gif Lerc jbig zstd lzma deflate lcms2)
  string(TOUPPER ${lib} name)
  find_library(${name}_LIBRARY NAMES lib${lib}.a ${lib})
  if(NOT ${name}_LIBRARY)
    list(APPEND missing_formats ${lib})
  endif()
  list(APPEND SELFSHOW_FORMAT_LIBS ${${name}_LIBRARY})
endforeach()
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
pkg_check_modules(SELFSHOW_SHARED_FORMATS IMPORTED_TARGET libheif libjxl libjxl_threads librsvg-2.0 libavformat
                  libavcodec libswscale libavutil)
if(NOT SELFSHOW_SHARED_FORMATS_FOUND)
  list(APPEND missing_formats "libheif libjxl librsvg-2.0 libavformat libavcodec libswscale")
endif()
if(missing_formats)
  message(FATAL_ERROR "The format libraries are needed (${missing_formats} not found): apt-get install "
                      "libjpeg62-turbo-dev libgif-dev libwebp-dev libtiff-dev liblcms2-dev libheif-dev "
                      "libjxl-dev librsvg2-dev libavformat-dev libavcodec-dev libswscale-dev libdeflate-dev (scripts/packages.sh)")
endif()
list(REMOVE_DUPLICATES SELFSHOW_FORMAT_INCLUDES)
list(APPEND SELFSHOW_FORMAT_LIBS PkgConfig::SELFSHOW_SHARED_FORMATS Threads::Threads m)
