/* stb_image with its PNM loader only. */
#define STBI_ONLY_PNM
#define STBREF_LOAD stbref_pnm
#include "fuzz/references/stb_loader.h"
