// libpng as a reference: the samples of a PNG as its header describes them.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "fuzz/references/references.h"

namespace reference {

namespace {

struct Job {
    const Bytes* file = nullptr;
    size_t at = 0;
    std::string error;
    Picture picture;
    std::vector<png_bytep> rows;
};

void readbytes(png_structp p, png_bytep data, png_size_t n)
{
    Job& job = *static_cast<Job*>(png_get_io_ptr(p));
    if (n > job.file->size() - job.at) png_error(p, "read past the end of the file");
    std::memcpy(data, job.file->data() + job.at, n);
    job.at += n;
}

void failed(png_structp p, png_const_charp message)
{
    std::string& error = static_cast<Job*>(png_get_error_ptr(p))->error;
    error = message;
    // The type of a chunk whose type is not letters is of no interest.
    if (error.find(": invalid chunk type") != std::string::npos) error = "invalid chunk type";
    png_longjmp(p, 1);
}

void warned(png_structp, png_const_charp) {}

// No C++ object with a destructor lives in this frame: libpng leaves it by
// longjmp when it refuses the file.
bool decode(Job* job)
{
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, failed, warned);
    if (!p) return false;
    png_infop info = png_create_info_struct(p);
    if (!info || setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(p, job, readbytes);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(p, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_set_benign_errors(p, 1);
    // The ancillary chunks change none of the samples: they are passed over
    // unread (a text chunk would otherwise be taken whole into memory).
    static const png_byte ancillary[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0"
                                        "sCAL\0sPLT\0sRGB\0tEXt\0tIME\0tRNS\0zTXt";
    png_set_keep_unknown_chunks(p, PNG_HANDLE_CHUNK_NEVER, ancillary, static_cast<int>(sizeof ancillary / 5));
    png_set_keep_unknown_chunks(p, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_chunk_malloc_max(p, largest);
    png_read_info(p, info);
    Picture& pic = job->picture;
    pic.width = png_get_image_width(p, info);
    pic.height = png_get_image_height(p, info);
    pic.colortype = png_get_color_type(p, info);
    pic.bitdepth = png_get_bit_depth(p, info);
    if (pic.bitdepth < 8 && pic.colortype == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(p);
    if (pic.bitdepth < 8 && pic.colortype == PNG_COLOR_TYPE_PALETTE) png_set_packing(p);
    if (pic.bitdepth == 16) png_set_strip_16(p);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    pic.channels = png_get_channels(p, info);
    const size_t rowbytes = png_get_rowbytes(p, info);
    if (pic.height != 0 && rowbytes > largest / pic.height) png_error(p, "too large for a comparison");
    pic.samples.resize(rowbytes * pic.height);
    job->rows.resize(pic.height);
    for (uint32_t y = 0; y < pic.height; ++y) job->rows[y] = pic.samples.data() + rowbytes * y;
    png_read_image(p, job->rows.data());
    png_colorp colours = nullptr;
    int n = 0;
    if (png_get_PLTE(p, info, &colours, &n))
        for (int i = 0; i < n; ++i)
            pic.palette.insert(pic.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    png_destroy_read_struct(&p, &info, nullptr);
    return true;
}

} // namespace

std::optional<Picture> libpng(const Bytes& file, std::string& refusal)
{
    Job job;
    job.file = &file;
    if (!decode(&job)) {
        refusal = job.error.empty() ? "libpng could not start" : job.error;
        return std::nullopt;
    }
    return std::move(job.picture);
}

} // namespace reference
