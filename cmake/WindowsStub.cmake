# The Windows stub, built beside this build's own when MinGW-w64 is there:
# the same sources configured a second time with cmake/mingw-w64.cmake
# (in windows/ of this build), its stub copied to lib/selfshow/selfshow.exe.
# Its build is part of every build and does nothing when nothing changed.
# Sanitizer and fuzz builds leave it out: it has no sanitizers, and the
# plain build tests it.
option(SELFSHOW_WINDOWS_STUB "Build the Windows stub too when MinGW-w64 is installed" ON)
set(SELFSHOW_HAVE_WINDOWS_STUB OFF)
if(NOT SELFSHOW_WINDOWS_STUB OR WIN32 OR SELFSHOW_SANITIZE OR SELFSHOW_FUZZ)
  return()
endif()
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++)
find_file(MINGW_ZLIB libz.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH)
if(NOT MINGW_CXX OR NOT MINGW_ZLIB)
  message(STATUS "Windows stub: off (apt-get install g++-mingw-w64-x86-64 libz-mingw-w64-dev)")
  return()
endif()
message(STATUS "Windows stub: with ${MINGW_CXX}")
include(ExternalProject)
ExternalProject_Add(windows-stub
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
             -DCMAKE_BUILD_TYPE=Release -DSELFSHOW_STUB_ONLY=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target selfshow
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/selfshow.exe ${SELFSHOW_STUB_DIR}/selfshow.exe
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
set(SELFSHOW_HAVE_WINDOWS_STUB ON)
