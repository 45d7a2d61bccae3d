// The resampler of the fitting (resample.h).
//
// Lanczos-3 is the windowed sinc that keeps the most detail a downscale can
// keep without visible ringing; it is separable, so a picture is scaled down
// its columns first and then along its rows.  The samples are filtered as
// light adds up, in linear light (sRGB decoded through a table, encoded
// again through a finer one), with alpha premultiplied, so that bright
// detail does not darken and transparent pixels lend no colour.
//
// Work goes row by row: each input row is decoded into a ring of the rows
// the current output row needs, the output row is their weighted sum (one
// multiply-add over a whole row at a time), and then it is filtered along
// the row.  The memory it takes is that ring, whatever the picture's size.
#include "tools/prepare/steps/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace tools::convert {
namespace {

constexpr int lobes = 3;
constexpr double pi = 3.14159265358979323846;

double sinc(double x) { return x == 0 ? 1.0 : std::sin(pi * x) / (pi * x); }
double lanczos(double x) { return std::fabs(x) < lobes ? sinc(x) * sinc(x / lobes) : 0.0; }

// The filter along one axis: for each output position the first input
// position it reads and its weights, which add up to 1.
struct Taps {
    std::vector<uint32_t> first, count;
    uint32_t most = 0; // the weights of each position, padded to this many
    std::vector<float> weights;
};

Taps taps(uint32_t in, uint32_t out)
{
    Taps t;
    const double scale = static_cast<double>(in) / out, stretch = std::max(1.0, scale), reach = lobes * stretch;
    t.most = static_cast<uint32_t>(std::ceil(2 * reach)) + 3;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(static_cast<size_t>(out) * t.most, 0.0f);
    std::vector<double> w(t.most);
    for (uint32_t x = 0; x < out; x++) {
        const double centre = (x + 0.5) * scale;
        const auto lo = static_cast<int64_t>(std::max(0.0, std::floor(centre - reach)));
        const auto hi = static_cast<int64_t>(std::min<double>(in - 1, std::ceil(centre + reach)));
        double sum = 0;
        for (int64_t i = lo; i <= hi; i++)
            sum += w[static_cast<size_t>(i - lo)] = lanczos((static_cast<double>(i) + 0.5 - centre) / stretch);
        t.first[x] = static_cast<uint32_t>(lo);
        t.count[x] = static_cast<uint32_t>(hi - lo + 1);
        float* to = &t.weights[static_cast<size_t>(x) * t.most];
        for (int64_t i = lo; i <= hi; i++) to[i - lo] = static_cast<float>(w[static_cast<size_t>(i - lo)] / sum);
    }
    return t;
}

// sRGB's transfer both ways: 8-bit samples to linear light, and linear
// light in steps of 1/65535 back to 8 bits.
struct Transfer {
    std::array<float, 256> linear{};
    std::vector<uint8_t> encoded = std::vector<uint8_t>(65536);
    Transfer()
    {
        for (int i = 0; i < 256; i++) {
            const double v = i / 255.0;
            linear[static_cast<size_t>(i)] =
                static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        for (size_t i = 0; i < encoded.size(); i++) {
            const double v = static_cast<double>(i) / 65535.0;
            const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            encoded[i] = static_cast<uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
        }
    }
    uint8_t encode(float v) const
    {
        return encoded[static_cast<size_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f))];
    }
};

const Transfer& transfer()
{
    static const Transfer t;
    return t;
}

// One input row in linear light, alpha premultiplied.
template <int C> void decode(const uint8_t* in, uint32_t w, float* out, const Transfer& tf)
{
    for (uint32_t x = 0; x < w; x++, in += C, out += C) {
        if constexpr (C == 3) {
            out[0] = tf.linear[in[0]], out[1] = tf.linear[in[1]], out[2] = tf.linear[in[2]];
        } else {
            const float a = in[3] * (1.0f / 255);
            out[0] = tf.linear[in[0]] * a, out[1] = tf.linear[in[1]] * a, out[2] = tf.linear[in[2]] * a;
            out[3] = a;
        }
    }
}

// sum += weight * row, over n samples.
void addrow(float* __restrict sum, const float* __restrict row, float weight, size_t n)
{
    for (size_t i = 0; i < n; i++) sum[i] += weight * row[i];
}

// Filters one row (in linear light) along its length and encodes it.
template <int C> void across(const float* row, const Taps& t, uint32_t ow, uint8_t* out, const Transfer& tf)
{
    for (uint32_t x = 0; x < ow; x++, out += C) {
        const float* w = &t.weights[static_cast<size_t>(x) * t.most];
        const float* p = row + static_cast<size_t>(t.first[x]) * C;
        float a[C] = {};
        for (uint32_t k = 0; k < t.count[x]; k++, p += C)
            for (int c = 0; c < C; c++) a[c] += w[k] * p[c];
        if constexpr (C == 3) {
            out[0] = tf.encode(a[0]), out[1] = tf.encode(a[1]), out[2] = tf.encode(a[2]);
        } else {
            const float alpha = std::clamp(a[3], 0.0f, 1.0f);
            const float un = alpha > 0 ? 1 / alpha : 0;
            for (int c = 0; c < 3; c++) out[c] = tf.encode(a[c] * un);
            out[3] = static_cast<uint8_t>(std::lround(alpha * 255));
        }
    }
}

template <int C> void scale(const uint8_t* in, uint32_t w, uint32_t h, uint8_t* out, uint32_t ow, uint32_t oh)
{
    const Transfer& tf = transfer();
    const Taps down = taps(h, oh), along = taps(w, ow);
    const size_t n = static_cast<size_t>(w) * C, inrow = n;
    // The ring of decoded input rows: row r in slot r % down.most.
    std::vector<float> ring(n * down.most), sum(n);
    int64_t decoded = -1; // the last input row in the ring
    for (uint32_t y = 0; y < oh; y++) {
        const uint32_t first = down.first[y], count = down.count[y];
        for (; decoded < static_cast<int64_t>(first + count - 1); decoded++) {
            const auto r = static_cast<size_t>(decoded + 1);
            decode<C>(in + r * inrow, w, &ring[(r % down.most) * n], tf);
        }
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* wy = &down.weights[static_cast<size_t>(y) * down.most];
        for (uint32_t k = 0; k < count; k++) addrow(sum.data(), &ring[((first + k) % down.most) * n], wy[k], n);
        across<C>(sum.data(), along, ow, out + static_cast<size_t>(y) * ow * C, tf);
    }
}

} // namespace

bool resample(const uint8_t* in, uint32_t w, uint32_t h, int channels, uint8_t* out, uint32_t ow, uint32_t oh)
{
    if (w == 0 || h == 0 || ow == 0 || oh == 0 || (channels != 3 && channels != 4)) return false;
    try {
        if (channels == 3)
            scale<3>(in, w, h, out, ow, oh);
        else
            scale<4>(in, w, h, out, ow, oh);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace tools::convert
