# The window: built when the SDL2 headers are there.  SDL2 itself is opened
# at run time, so the programs do not depend on it to start; without the
# headers every run is headless.
option(SELFSHOW_WINDOW "Show the emulated screen in an SDL2 window when there is a display" ON)
set(SELFSHOW_WINDOW_LIBS "")
set(window_sdl ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/window_sdl.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/window_keys.cpp)
set(window_none ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/window_none.cpp)
if(SELFSHOW_WINDOW)
  find_path(SDL2_INCLUDE SDL.h PATH_SUFFIXES SDL2)
endif()
if(SELFSHOW_WINDOW AND SDL2_INCLUDE)
  message(STATUS "Window support: SDL2 headers in ${SDL2_INCLUDE} (the library is loaded at run time)")
  list(REMOVE_ITEM PLATFORM_SOURCES ${window_none})
  set_source_files_properties(${window_sdl} PROPERTIES INCLUDE_DIRECTORIES ${SDL2_INCLUDE})
  # dlopen: in the C library itself on current systems, else in libdl.
  include(CheckSymbolExists)
  check_symbol_exists(dlopen dlfcn.h SELFSHOW_DLOPEN_IN_LIBC)
  if(NOT SELFSHOW_DLOPEN_IN_LIBC)
    set(SELFSHOW_WINDOW_LIBS ${CMAKE_DL_LIBS})
  endif()
  set(SELFSHOW_HAVE_WINDOW ON)
else()
  message(STATUS "Window support: off (no SDL2 headers; apt-get install libsdl2-dev); every run is headless")
  list(REMOVE_ITEM PLATFORM_SOURCES ${window_sdl})
  set(SELFSHOW_HAVE_WINDOW OFF)
endif()
