/* stb_image_resize compiled for the browser's build, where there is no
   libstb.a to link: the preparation scales pictures down with it (--fit). */
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
