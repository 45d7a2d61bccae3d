# The host side of the platform (src/platform/host.h) for the system the
# build is for, and its window:
#   Windows: win32/, a Win32 window drawn with GDI (USER32, GDI32).
#   others:  posix/, an SDL2 window when the SDL2 headers are there.  SDL2
#            itself is opened at run time, so the programs do not depend on
#            it to start; without the headers every run is headless.
# Adds the sources to PLATFORM_SOURCES and sets SELFSHOW_WINDOW_LIBS and
# SELFSHOW_HAVE_WINDOW.
option(SELFSHOW_WINDOW "Show the emulated screen in a window when there is a display" ON)
set(SELFSHOW_WINDOW_LIBS "")
set(platform_dir ${CMAKE_CURRENT_SOURCE_DIR}/src/platform)
set(window_none ${platform_dir}/window_none.cpp)
if(WIN32)
  file(GLOB host_sources CONFIGURE_DEPENDS ${platform_dir}/win32/*.cpp)
  if(NOT SELFSHOW_WINDOW)
    list(REMOVE_ITEM host_sources ${platform_dir}/win32/window.cpp)
  else()
    list(REMOVE_ITEM PLATFORM_SOURCES ${window_none})
    set(SELFSHOW_WINDOW_LIBS user32 gdi32)
  endif()
  list(APPEND PLATFORM_SOURCES ${host_sources})
  set(SELFSHOW_HAVE_WINDOW ${SELFSHOW_WINDOW})
  return()
endif()

list(APPEND PLATFORM_SOURCES ${platform_dir}/posix/host.cpp)
set(window_sdl ${platform_dir}/posix/sdlwindow.cpp ${platform_dir}/posix/sdlkeys.cpp)
if(SELFSHOW_WINDOW)
  find_path(SDL2_INCLUDE SDL.h PATH_SUFFIXES SDL2)
endif()
if(SELFSHOW_WINDOW AND SDL2_INCLUDE)
  message(STATUS "Window support: SDL2 headers in ${SDL2_INCLUDE} (the library is loaded at run time)")
  list(REMOVE_ITEM PLATFORM_SOURCES ${window_none})
  list(APPEND PLATFORM_SOURCES ${window_sdl})
  # A system folder: its headers are not ours to keep warning-free.
  set_source_files_properties(${window_sdl} PROPERTIES COMPILE_OPTIONS "-isystem;${SDL2_INCLUDE}")
  # dlopen: in the C library itself on current systems, else in libdl.
  include(CheckSymbolExists)
  check_symbol_exists(dlopen dlfcn.h SELFSHOW_DLOPEN_IN_LIBC)
  if(NOT SELFSHOW_DLOPEN_IN_LIBC)
    set(SELFSHOW_WINDOW_LIBS ${CMAKE_DL_LIBS})
  endif()
  set(SELFSHOW_HAVE_WINDOW ON)
else()
  message(STATUS "Window support: off (no SDL2 headers; apt-get install libsdl2-dev); every run is headless")
  set(SELFSHOW_HAVE_WINDOW OFF)
endif()
