/* stb_image with its Targa loader only. */
#define STBI_ONLY_TGA
#define STBREF_LOAD stbref_targa
#include "fuzz/references/stb_loader.h"

void stbref_free(unsigned char* pixels) { stbi_image_free(pixels); }
