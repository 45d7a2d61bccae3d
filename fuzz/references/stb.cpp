// stb_image as a reference for Targa and PPM pictures.
#include "fuzz/references/stb.h"

#include <climits>

#include "fuzz/references/references.h"

namespace reference {

namespace {

using Loader = unsigned char* (*)(const unsigned char*, int, int*, int*, int*, double, const char**);

std::optional<Picture> load(Loader loader, const Bytes& file, std::string& refusal)
{
    if (file.size() > INT_MAX) {
        refusal = "too large for stb_image";
        return std::nullopt;
    }
    int w = 0, h = 0, n = 0;
    const char* why = "";
    unsigned char* pixels =
        loader(file.data(), static_cast<int>(file.size()), &w, &h, &n, static_cast<double>(largest), &why);
    if (!pixels) {
        refusal = why ? why : "refused";
        return std::nullopt;
    }
    Picture p;
    p.width = static_cast<uint32_t>(w);
    p.height = static_cast<uint32_t>(h);
    p.channels = n;
    p.samples.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(n));
    stbref_free(pixels);
    return p;
}

} // namespace

std::optional<Picture> stbtarga(const Bytes& file, std::string& refusal) { return load(stbref_targa, file, refusal); }
std::optional<Picture> stbppm(const Bytes& file, std::string& refusal) { return load(stbref_pnm, file, refusal); }

} // namespace reference
