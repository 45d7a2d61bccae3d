# The libraries of the picture formats the packer and the runner convert
# (tools/prepare): libjpeg-turbo, giflib, libwebp with its demuxer,
# stb_image_resize for --fit, and libdeflate for the PNGs it writes.  Linked statically where Debian ships the
# archives (it does for all of them), so that the tools need nothing more at
# run time; only the tools link them, never the viewer stub.
find_package(Threads REQUIRED)
set(SELFSHOW_FORMAT_LIBS "")
set(SELFSHOW_FORMAT_INCLUDES "")
set(missing_formats "")
foreach(lib jpeg gif webpdemux webp stb deflate)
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
find_path(STB_INCLUDE stb_image_resize.h PATH_SUFFIXES stb)
find_path(DEFLATE_INCLUDE libdeflate.h)
foreach(inc JPEG_INCLUDE GIF_INCLUDE WEBP_INCLUDE STB_INCLUDE DEFLATE_INCLUDE)
  if(NOT ${inc})
    list(APPEND missing_formats ${inc})
  endif()
  list(APPEND SELFSHOW_FORMAT_INCLUDES ${${inc}})
endforeach()
if(missing_formats)
  message(FATAL_ERROR "The format libraries are needed (${missing_formats} not found): apt-get install "
                      "libjpeg62-turbo-dev libgif-dev libwebp-dev libstb-dev libdeflate-dev (scripts/packages.sh)")
endif()
list(REMOVE_DUPLICATES SELFSHOW_FORMAT_INCLUDES)
list(APPEND SELFSHOW_FORMAT_LIBS Threads::Threads m)
