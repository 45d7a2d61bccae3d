/* One stb_image loader: the file that includes this defines STBI_ONLY_ and
   the format, and STBREF_LOAD, the name of its function (stb.h). */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "fuzz/references/stb.h"

unsigned char* STBREF_LOAD(const unsigned char* data, int size, int* w, int* h, int* channels, double largest,
                           const char** why)
{
    unsigned char* pixels;
    if (stbi_info_from_memory(data, size, w, h, channels) && (double)*w * *h * *channels > largest) {
        *why = "too large for a comparison";
        return 0;
    }
    pixels = stbi_load_from_memory(data, size, w, h, channels, 0);
    if (!pixels) *why = stbi_failure_reason();
    return pixels;
}
