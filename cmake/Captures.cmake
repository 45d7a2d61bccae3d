# Screen captures are written with libpng, linked statically so that a packed
# executable needs nothing beyond the C and C++ run-time libraries.
find_library(PNG_STATIC NAMES libpng16.a libpng.a)
find_library(Z_STATIC NAMES libz.a)
find_path(PNG_INCLUDE png.h)
if(PNG_STATIC AND Z_STATIC AND PNG_INCLUDE)
  target_link_libraries(selfshow_platform PRIVATE ${PNG_STATIC} ${Z_STATIC} m)
  target_include_directories(selfshow_platform PRIVATE ${PNG_INCLUDE})
else()
  message(FATAL_ERROR "libpng and zlib static libraries are needed (apt-get install libpng-dev zlib1g-dev)")
endif()
