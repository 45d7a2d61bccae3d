# The reference decoders of the differential fuzz targets (libpng, stb_image,
# libavcodec), linked into the fuzz harness: the fuzz targets and the replay
# of their findings in test_reliability.  The viewer never links them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLIC_REFERENCE REQUIRED IMPORTED_TARGET libavcodec libavutil)
find_path(STB_IMAGE_INCLUDE stb/stb_image.h)
if(NOT STB_IMAGE_INCLUDE)
  message(FATAL_ERROR "stb_image is needed by the fuzz harness (scripts/packages.sh installs libstb-dev)")
endif()

# libpng's decode is also the reference of the PNG decoder tests
# (tests/support), which need none of the others.
add_library(selfshow_pngreference STATIC fuzz/references/libpng.cpp)
target_include_directories(selfshow_pngreference PUBLIC . PRIVATE ${PNG_INCLUDE})
target_link_libraries(selfshow_pngreference PRIVATE ${PNG_STATIC} ${Z_STATIC} m)
add_library(selfshow_references STATIC
  fuzz/references/stb.cpp fuzz/references/flic.cpp fuzz/references/stb_targa.c fuzz/references/stb_pnm.c)
target_include_directories(selfshow_references PUBLIC . PRIVATE ${STB_IMAGE_INCLUDE})
target_link_libraries(selfshow_references PUBLIC selfshow_pngreference PRIVATE m PkgConfig::FLIC_REFERENCE)
# stb_image is a reference, not code under test: no sanitizer stops a run
# for what happens inside it, and its own warnings are not ours.
set_source_files_properties(fuzz/references/stb_targa.c fuzz/references/stb_pnm.c PROPERTIES
  COMPILE_OPTIONS "-w;-fno-sanitize=all")
