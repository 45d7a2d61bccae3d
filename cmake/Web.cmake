# The viewer for the browser, built with emscripten (emcmake; scripts/web.sh
# drives it): the core unchanged, the platform with its browser side
# (src/platform/web), the preparation without zlib, and the entry the page
# calls (src/tools/web).  The result is the viewer's JavaScript and its wasm,
# and the pages made of them, put into the build of the programs
# (SELFSHOW_WEB_OUT): lib/selfshow/selfshow.html, the stub of the packer's
# web target, which it fills with a payload, and web/index.html, the player.
set(SELFSHOW_WEB_OUT ${CMAKE_BINARY_DIR} CACHE PATH "The build of the programs, where the pages go")
# Off only to measure what Asyncify costs (bench/web.sh): the program then
# never lets the browser run until it ends, and cannot wait for keys.
option(SELFSHOW_WEB_ASYNCIFY "Let the program's waits yield to the browser" ON)
set(stubpage ${SELFSHOW_WEB_OUT}/lib/selfshow/selfshow.html)
set(playerpage ${SELFSHOW_WEB_OUT}/web/index.html)

file(GLOB_RECURSE WEB_CORE CONFIGURE_DEPENDS
  src/base/*.cpp src/startup/*.cpp src/rowstore/*.cpp src/decoders/*.cpp src/display/*.cpp src/anim/*.cpp)
# The machine without the sides of the other hosts and without the capture
# writer over zlib.
file(GLOB WEB_PLATFORM CONFIGURE_DEPENDS src/platform/*.cpp src/platform/web/*.cpp)
list(FILTER WEB_PLATFORM EXCLUDE REGEX "/src/platform/(pngwrite|window_none)\\.cpp$")
# The preparation, for the player only (a packed page holds a payload the
# packer has prepared), without the format libraries, lcms2 and the media
# module (tools/media): what rests on them fails in tools/web/formats.cpp,
# the colour engine takes every picture as sRGB in tools/web/profiles.cpp,
# zlib's part is done in tools/web/codec.cpp.
file(GLOB_RECURSE WEB_PREPARE CONFIGURE_DEPENDS src/tools/prepare/*.cpp)
list(FILTER WEB_PREPARE EXCLUDE REGEX
     "/prepare/(readers/(jpeg|gif|webp|png|tiff)|steps/profiles|codec_zlib|payload)\\.cpp$")
list(APPEND WEB_PREPARE src/tools/web/codec.cpp src/tools/web/formats.cpp src/tools/web/profiles.cpp)

# The browser's own sources as strict as the platform is natively (clang's
# -Wconversion also warns of signedness, which GCC's leaves alone for C++).
file(GLOB WEB_OWN CONFIGURE_DEPENDS src/platform/web/*.cpp src/tools/web/*.cpp)
set_source_files_properties(${WEB_OWN} PROPERTIES
  COMPILE_OPTIONS "-Wshadow;-Wconversion;-Wno-sign-conversion;-Wold-style-cast")
# The standard library's from_chars for double, which emscripten's lacks.
set_source_files_properties(src/base/text.cpp PROPERTIES
  COMPILE_OPTIONS "-include;${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web/fromchars.h")
# The machine ends a program by unwinding to its run (halt, run-time
# failures): C++ exceptions are caught, as emscripten's JavaScript-based ones.
add_compile_options(-Wall -Wextra -fexceptions -mbulk-memory)
include_directories(src)
add_library(webmachine OBJECT ${WEB_CORE} ${WEB_PLATFORM})
add_library(webprepare OBJECT ${WEB_PREPARE})

set(library ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web/library.js)
# The program's waits give the browser its turn: Asyncify unwinds the
# program at a pause and takes it up again when the page calls back.
# pc::current() never pauses (it only makes the idle machine, once), but the
# exception handling around that making would have every call into the
# machine taken for one that may, the video writes of every decoder too.
set(asyncify "")
if(SELFSHOW_WEB_ASYNCIFY)
  set(asyncify -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=['selfshow_page_pause']" "-sASYNCIFY_REMOVE=['pc::current()']"
               -sASYNCIFY_STACK_SIZE=65536)
else()
  add_compile_definitions(SELFSHOW_WEB_NOPAUSE=1)
endif()
# The viewer of a packed page (selfshow-web) and the player's, which
# prepares what it is given (selfshow-player): a script and its wasm each.
# The player's also takes the pixels of pictures the browser decoded.
set(exports_selfshow-web "'_selfshow_web_payload','_selfshow_web_run'")
set(exports_selfshow-player "${exports_selfshow-web},'_selfshow_web_runpixels'")
foreach(viewer selfshow-web selfshow-player)
  add_executable(${viewer} src/tools/web/main.cpp src/tools/common/album.cpp src/tools/common/afterrun.cpp
                 $<TARGET_OBJECTS:webmachine>)
  set_target_properties(${viewer} PROPERTIES SUFFIX ".js")
  target_link_options(${viewer} PRIVATE
    -fexceptions -mbulk-memory
    ${asyncify}
    -sMODULARIZE=1 -sEXPORT_NAME=SelfshowModule -sENVIRONMENT=web
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
    "-sEXPORTED_FUNCTIONS=[${exports_${viewer}},'_malloc','_free']"
    "-sEXPORTED_RUNTIME_METHODS=['ccall','stringToUTF8','lengthBytesUTF8']"
    --js-library ${library})
  set_property(TARGET ${viewer} APPEND PROPERTY LINK_DEPENDS ${library})
endforeach()
target_sources(selfshow-player PRIVATE $<TARGET_OBJECTS:webprepare>)
target_compile_definitions(selfshow-player PRIVATE SELFSHOW_WEB_PREPARE=1)

# The pages: the viewer script, its wasm (base64; the page compiles it
# itself, so nothing is fetched), the page's own script and style put into
# each page's frame, so that each is one file that needs no other.
set(page ${CMAKE_CURRENT_SOURCE_DIR}/src/tools/web)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
  OUTPUT ${stubpage} ${playerpage}
  COMMAND Python3::Interpreter ${page}/assemble.py $<TARGET_FILE:selfshow-web> $<TARGET_FILE:selfshow-player>
          ${page} ${stubpage} ${playerpage} ${PROJECT_VERSION}
  DEPENDS selfshow-web selfshow-player ${page}/assemble.py ${page}/page.js ${page}/page.css ${page}/viewer.html
          ${page}/player.html
  COMMENT "The pages: ${stubpage} and ${playerpage}")
add_custom_target(pages ALL DEPENDS ${stubpage} ${playerpage})
