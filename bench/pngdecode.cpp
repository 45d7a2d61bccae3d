// A minimal PNG decode with libpng's classic row API: the whole picture into
// rows in memory, as a program that shows a PNG would start.  The peer of
// `selfshow-run PICTURE /T` in bench/compare.sh.
//
// `pngdecode --floor FILE.png` only reads the file and writes every byte of
// memory the decoded picture takes: what no decode of the file in a process
// of its own can go below.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t be32(const unsigned char* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (p[2] << 8) | p[3]; }

int floor(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::perror(path);
        return 1;
    }
    std::vector<unsigned char> bytes(1 << 16);
    size_t size = 0;
    for (size_t n; (n = std::fread(bytes.data() + size, 1, bytes.size() - size, file)) > 0;) {
        size += n;
        if (size == bytes.size()) bytes.resize(2 * bytes.size());
    }
    std::fclose(file);
    if (size < 33) return 1;
    // The header chunk: width, height, bit depth and colour type.
    const unsigned char* ihdr = bytes.data() + 16;
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    const size_t samples = ihdr[9] < 7 ? static_cast<size_t>(channels[ihdr[9]]) : 1;
    const size_t picture = static_cast<size_t>(be32(ihdr)) * be32(ihdr + 4) * samples * (ihdr[8] == 16 ? 2 : 1);
    auto* image = static_cast<unsigned char*>(std::malloc(picture));
    if (!image) return 1;
    std::memset(image, 1, picture);
    std::printf("%zu bytes read, %zu written\n", size, static_cast<size_t>(image[picture / 2]) * picture);
    std::free(image);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return floor(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pngdecode [--floor] FILE.png\n");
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
