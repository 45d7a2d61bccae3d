// Generates the demo picture: a 640x480 true-colour view of the Mandelbrot
// set, written as a PNG with libpng.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

// Exits with 2 on wrong usage, 1 when the file cannot be opened, written or closed, and 0 on
// success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makedemo OUT.png\n");
        return 2;
    }
    const int width = 640, height = 480;
    std::vector<png_byte> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Both axes step by 0.005 (3.2 / 640 and 2.4 / 480), so the set is not stretched.
            double cr = -2.2 + 3.2 * x / width, ci = -1.2 + 2.4 * y / height;
            double zr = 0, zi = 0;
            int n = 0;
            while (n < 200 && zr * zr + zi * zi < 16) {
                // The new real part waits in t because the next line still needs the old zr.
                double t = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = t;
                ++n;
            }
            png_byte* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            if (n == 200) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            // Smooths the step count: leaving the loop early means the squared modulus is at least
            // 16, so both logarithms are defined; at exactly 16, s equals n.
            double s = n + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2);
            double t = 1.7 * std::log(s + 1.0);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<png_byte>(127.5 + 127.5 * std::cos(6.2832 * (t + 0.1 + 0.25 * c)));
        }
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng's default error handler jumps back here when a later call fails.
    if (setjmp(png_jmpbuf(png))) return 1;
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, &pixels[static_cast<size_t>(y) * width * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a write error may first show here.
    return std::fclose(out) == 0 ? 0 : 1;
}
