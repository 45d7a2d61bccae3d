# The libraries of selfshow-run's --export (src/tools/export), which only the
# runner and its tests link: libwebp's animation encoder (libwebpmux) and
# libimagequant, statically like the format libraries (libimagequant brings
# OpenMP: GCC's libgomp, statically too).  giflib, libwebp and zlib come with
# the preparation (cmake/Formats.cmake).  The video writer of .mp4 and .webm
# is in the media module with FFmpeg's libavformat and libavcodec
# (cmake/Media.cmake), loaded when a video is asked for.
set(SELFSHOW_EXPORT_LIBS "")
set(missing_export "")
selfshow_find_libraries(SELFSHOW_EXPORT_LIBS missing_export webpmux imagequant)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.a
                OUTPUT_VARIABLE GOMP_STATIC OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${GOMP_STATIC}" OR NOT EXISTS "${GOMP_STATIC}")
  execute_process(COMMAND gcc -print-file-name=libgomp.a OUTPUT_VARIABLE GOMP_STATIC OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(IS_ABSOLUTE "${GOMP_STATIC}" AND EXISTS "${GOMP_STATIC}")
  list(APPEND SELFSHOW_EXPORT_LIBS ${GOMP_STATIC})
else()
  list(APPEND SELFSHOW_EXPORT_LIBS gomp)
endif()
find_path(IMAGEQUANT_INCLUDE libimagequant.h)
if(NOT IMAGEQUANT_INCLUDE)
  list(APPEND missing_export IMAGEQUANT_INCLUDE)
endif()
if(missing_export)
  message(FATAL_ERROR "The export's libraries are needed (${missing_export} not found): apt-get install "
                      "libwebp-dev libimagequant-dev (scripts/packages.sh)")
endif()
list(APPEND SELFSHOW_EXPORT_LIBS Threads::Threads)

file(GLOB TOOL_EXPORT CONFIGURE_DEPENDS src/tools/export/*.cpp)
add_library(selfshow_export STATIC ${TOOL_EXPORT})
target_link_libraries(selfshow_export PUBLIC selfshow_prepare PRIVATE ${SELFSHOW_EXPORT_LIBS})
target_include_directories(selfshow_export PRIVATE ${SELFSHOW_FORMAT_INCLUDES} ${IMAGEQUANT_INCLUDE})
if(SELFSHOW_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(selfshow_export PRIVATE -O1) # as the libraries above it (CMakeLists.txt)
endif()
