# The libraries of the picture formats the packer and the runner convert
# (tools/prepare): libjpeg-turbo, giflib, libwebp with its demuxer, lcms2
# for colour management, and libdeflate for the PNGs it writes.  Linked
# statically where Debian ships the archives (it does for the format
# libraries and libdeflate), so that the tools need nothing more at run time;
# Debian ships lcms2 as a shared library only (liblcms2-2, which the Debian
# package then depends on).  Only the tools link them, never the viewer stub.
find_package(Threads REQUIRED)
set(SELFSHOW_FORMAT_LIBS "")
set(SELFSHOW_FORMAT_INCLUDES "")
set(missing_formats "")
foreach(lib jpeg gif webpdemux webp lcms2 deflate)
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
find_path(LCMS2_INCLUDE lcms2.h)
find_path(DEFLATE_INCLUDE libdeflate.h)
foreach(inc JPEG_INCLUDE GIF_INCLUDE WEBP_INCLUDE LCMS2_INCLUDE DEFLATE_INCLUDE)
  if(NOT ${inc})
    list(APPEND missing_formats ${inc})
  endif()
  list(APPEND SELFSHOW_FORMAT_INCLUDES ${${inc}})
endforeach()
if(missing_formats)
  message(FATAL_ERROR "The format libraries are needed (${missing_formats} not found): apt-get install "
                      "libjpeg62-turbo-dev libgif-dev libwebp-dev liblcms2-dev libdeflate-dev (scripts/packages.sh)")
endif()
list(REMOVE_DUPLICATES SELFSHOW_FORMAT_INCLUDES)
list(APPEND SELFSHOW_FORMAT_LIBS Threads::Threads m)
