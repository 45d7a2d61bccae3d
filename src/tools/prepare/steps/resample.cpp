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
// the row.  The memory it takes is that ring, whatever the picture's size
// (a ring for each of the two halves it does at once, on two cores).
#include "tools/prepare/steps/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "tools/prepare/halves.h"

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

// What undoes the blur of boxes (resample.h): a box's mean has the response
// sin(pi f) / (pi f) at f cycles a box (0.90 at a quarter, 0.81 at 0.35); this
// filter's times it lies within 1 and 1.02 up to 0.375 cycles a box, which is
// three quarters of the output's Nyquist frequency however little the boxes
// are scaled, and it keeps the mean (its weights add up to 1).
constexpr double unbox[5] = {0.0114, -0.0873, 1.1518, -0.0873, 0.0114};

// `extent`: how many of the `in` positions the picture covers (in, unless
// its last one is a box cut short).
Taps taps(uint32_t in, uint32_t out, double extent, bool boxes)
{
    Taps t;
    const double scale = extent / out, stretch = std::max(1.0, scale), reach = lobes * stretch;
    const int64_t widen = boxes ? 2 : 0; // unbox's reach
    t.most = static_cast<uint32_t>(std::ceil(2 * reach)) + 3 + 2 * static_cast<uint32_t>(widen);
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(static_cast<size_t>(out) * t.most, 0.0f);
    std::vector<double> w(t.most), v(t.most);
    for (uint32_t x = 0; x < out; x++) {
        const double centre = (x + 0.5) * scale;
        const auto lo = static_cast<int64_t>(std::max(0.0, std::floor(centre - reach)));
        const auto hi = static_cast<int64_t>(std::min<double>(in - 1, std::ceil(centre + reach)));
        double sum = 0;
        for (int64_t i = lo; i <= hi; i++)
            sum += w[static_cast<size_t>(i - lo)] = lanczos((static_cast<double>(i) + 0.5 - centre) / stretch);
        // With boxes, each weight spread over its neighbours by unbox, those
        // beyond the edge taken by the edge's pixel.
        const int64_t first = std::max<int64_t>(0, lo - widen), last = std::min<int64_t>(in - 1, hi + widen);
        std::fill(v.begin(), v.end(), 0.0);
        for (int64_t i = lo; i <= hi; i++)
            for (int64_t k = -widen; k <= widen; k++)
                v[static_cast<size_t>(std::clamp(i + k, first, last) - first)] +=
                    (boxes ? unbox[k + 2] : 1.0) * w[static_cast<size_t>(i - lo)] / sum;
        t.first[x] = static_cast<uint32_t>(first);
        t.count[x] = static_cast<uint32_t>(last - first + 1);
        float* to = &t.weights[static_cast<size_t>(x) * t.most];
        for (int64_t i = first; i <= last; i++) to[i - first] = static_cast<float>(v[static_cast<size_t>(i - first)]);
    }
    return t;
}

// sRGB's transfer both ways: 8-bit samples to linear light, and linear
// light in steps of 1/65535 back to 8 bits (each code from the first step
// whose encoding rounds to it: the steps are in order).
struct Transfer {
    std::array<float, 256> linear{};
    std::vector<uint8_t> encoded = std::vector<uint8_t>(65536);
    static double decoded(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
    static long code(size_t step)
    {
        const double v = static_cast<double>(step) / 65535.0;
        const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        return std::lround(std::clamp(e, 0.0, 1.0) * 255);
    }
    Transfer()
    {
        for (size_t i = 0; i < 256; i++) linear[i] = static_cast<float>(decoded(static_cast<double>(i) / 255.0));
        size_t step = 0;
        for (long c = 0; c < 256; c++) {
            size_t end = encoded.size();
            if (c < 255) {
                end = std::min(end,
                               static_cast<size_t>(std::ceil(decoded((static_cast<double>(c) + 0.5) / 255) * 65535)));
                while (end > step && code(end - 1) > c) end--;
                while (end < encoded.size() && code(end) <= c) end++;
            }
            for (; step < end; step++) encoded[step] = static_cast<uint8_t>(c);
        }
    }
    uint8_t encode(float v) const { return encoded[static_cast<size_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f)]; }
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

// sum = the rows weighted, over n samples: four rows a pass, so that the sum
// is loaded and stored once for four of them.
void addrows(float* __restrict sum, const float* const* rows, const float* weights, uint32_t count, size_t n)
{
    uint32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const float* __restrict r0 = rows[k], * __restrict r1 = rows[k + 1], * __restrict r2 = rows[k + 2], * __restrict r3 = rows[k + 3];
        const float w0 = weights[k], w1 = weights[k + 1], w2 = weights[k + 2], w3 = weights[k + 3];
        if (k == 0)
            for (size_t i = 0; i < n; i++) sum[i] = w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i];
        else
            for (size_t i = 0; i < n; i++) sum[i] += w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i];
    }
    if (k == 0) std::fill(sum, sum + n, 0.0f);
    for (; k < count; k++) {
        const float* __restrict r = rows[k];
        const float w = weights[k];
        for (size_t i = 0; i < n; i++) sum[i] += w * r[i];
    }
}

// Four samples in one vector: a pixel of three (and the next one's first,
// which has no weight in what it is used for) or four.
using Four = float __attribute__((vector_size(16)));
Four load(const float* p)
{
    Four v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Filters one row (in linear light, followed by a sample of padding) along
// its length and encodes it; each pixel's sum in two halves, so that its
// multiply-adds are two chains, not one.
template <int C> void across(const float* row, const Taps& t, uint32_t ow, uint8_t* out, const Transfer& tf)
{
    for (uint32_t x = 0; x < ow; x++, out += C) {
        const float* w = &t.weights[static_cast<size_t>(x) * t.most];
        const float* p = row + static_cast<size_t>(t.first[x]) * C;
        const uint32_t count = t.count[x];
        Four a = {}, b = {};
        uint32_t k = 0;
        for (; k + 2 <= count; k += 2, p += 2 * C) {
            a += w[k] * load(p);
            b += w[k + 1] * load(p + C);
        }
        if (k < count) a += w[k] * load(p);
        a += b;
        if constexpr (C == 3) {
            out[0] = tf.encode(a[0]), out[1] = tf.encode(a[1]), out[2] = tf.encode(a[2]);
        } else {
            const float alpha = std::clamp(a[3], 0.0f, 1.0f);
            const float un = alpha > 0 ? 1 / alpha : 0;
            for (int c = 0; c < 3; c++) out[c] = tf.encode(a[c] * un);
            out[3] = static_cast<uint8_t>(alpha * 255 + 0.5f);
        }
    }
}

// Output rows y0 to y1, from a ring of the input rows they need.
template <int C>
void band(const uint8_t* in, uint32_t w, const Taps& down, const Taps& along, uint8_t* out, uint32_t ow, uint32_t y0,
          uint32_t y1)
{
    const Transfer& tf = transfer();
    const size_t n = static_cast<size_t>(w) * C;
    // Row r in slot r % down.most.
    std::vector<float> ring(n * down.most), sum(n + 1);
    std::vector<const float*> rows(down.most);
    int64_t decoded = static_cast<int64_t>(down.first[y0]) - 1; // the last input row in the ring
    for (uint32_t y = y0; y < y1; y++) {
        const uint32_t first = down.first[y], count = down.count[y];
        for (; decoded < static_cast<int64_t>(first + count - 1); decoded++) {
            const auto r = static_cast<size_t>(decoded + 1);
            decode<C>(in + r * n, w, &ring[(r % down.most) * n], tf);
        }
        for (uint32_t k = 0; k < count; k++) rows[k] = &ring[((first + k) % down.most) * n];
        addrows(sum.data(), rows.data(), &down.weights[static_cast<size_t>(y) * down.most], count, n);
        across<C>(sum.data(), along, ow, out + static_cast<size_t>(y) * ow * C, tf);
    }
}

// The top half and the bottom half of the output at once on two cores where
// the picture is large enough to pay for a thread (a megapixel).
template <int C>
void scale(const uint8_t* in, uint32_t w, uint32_t h, uint8_t* out, uint32_t ow, uint32_t oh, const Boxes* boxes)
{
    transfer(); // made before the threads start
    const Taps down = taps(h, oh, boxes ? boxes->height : h, boxes != nullptr);
    const Taps along = taps(w, ow, boxes ? boxes->width : w, boxes != nullptr);
    inhalves(oh, static_cast<uint64_t>(w) * h >= (1u << 20), [&](size_t first, size_t end) {
        band<C>(in, w, down, along, out, ow, static_cast<uint32_t>(first), static_cast<uint32_t>(end));
    });
}

} // namespace

bool resample(const uint8_t* in, uint32_t w, uint32_t h, int channels, uint8_t* out, uint32_t ow, uint32_t oh,
              const Boxes* boxes)
{
    if (w == 0 || h == 0 || ow == 0 || oh == 0 || (channels != 3 && channels != 4)) return false;
    if (boxes && !(boxes->width > w - 1 && boxes->width <= w && boxes->height > h - 1 && boxes->height <= h))
        return false;
    try {
        if (channels == 3)
            scale<3>(in, w, h, out, ow, oh, boxes);
        else
            scale<4>(in, w, h, out, ow, oh, boxes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace tools::convert
