// A minimal PNG decode with libpng's classic row API: the whole picture into
// rows in memory, as a program that shows a PNG would start.  The peer of
// `selfshow-run PICTURE /T` in bench/compare.sh.
#include <png.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pngdecode FILE.png\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "pngdecode: %s is damaged\n", argv[1]);
        return 1;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowbytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    auto* image = static_cast<png_byte*>(std::malloc(rowbytes * height));
    if (!image) {
        std::fprintf(stderr, "pngdecode: out of memory\n");
        return 1;
    }
    for (int p = 0; p < passes; ++p)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, image + y * rowbytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    std::printf("%ux%u, %zu bytes\n", static_cast<unsigned>(width), static_cast<unsigned>(height), rowbytes * height);
    std::free(image);
    return 0;
}
