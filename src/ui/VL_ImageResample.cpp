/*
 * Resizes an image in two one-dimensional passes, first along the rows and then down the columns.
 * For each direction make_taps works out once which source positions feed an output position and
 * with what weights, and the passes then just sum weighted channels. Between them the picture
 * lives in a float buffer, so rounding and clamping happen once, at the very end.
 */
#include "ui/VL_ImageResample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vl {

namespace {

constexpr double kLobes = 3.0;

// The kernel sinc(x) * sinc(x / 3), written as one fraction: 1 at the centre, 0 at the other whole
// numbers and from 3 outwards. Close to 0 the fraction would be 0 / 0, hence the early return.
double lanczos(double x) {
    x = std::abs(x);
    if (x < 1e-9) {
        return 1.0;
    }
    if (x >= kLobes) {
        return 0.0;
    }
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

/// The taps of one output position: first source index and normalised weights.
struct Taps {
    // Source index that weights[0] belongs to; weights[k] belongs to first + k.
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> make_taps(int src_len, int dst_len) {
    std::vector<Taps> taps(static_cast<size_t>(dst_len));
    const double scale = static_cast<double>(src_len) / dst_len;
    // Shrinking widens the filter so that every source pixel contributes.
    const double support = scale > 1.0 ? kLobes * scale : kLobes;
    const double stretch = scale > 1.0 ? scale : 1.0;
    for (int i = 0; i < dst_len; ++i) {
        // Maps pixel centres rather than corners, which keeps the picture from shifting. Shrinking
        // 4 to 2 gives scale 2 and centres 0.5 and 2.5, each midway between two source pixels.
        const double centre = (i + 0.5) * scale - 0.5;
        // Positions exactly `support` away weigh 0 and are left out, and the range is cut at the
        // image edges. For centre 0.5 and support 6 the range -5 to 6 becomes 0 to 3 in a row of
        // 4.
        const int first = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
        const int last = std::min(src_len - 1, static_cast<int>(std::ceil(centre + support)) - 1);
        Taps& t = taps[static_cast<size_t>(i)];
        t.first = first;
        double sum = 0.0;
        for (int j = first; j <= std::max(first, last); ++j) {
            const double w = lanczos((j - centre) / stretch);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // Weights cut off at an edge, or sampled off centre, don't add up to 1. Dividing by their
        // sum keeps a flat colour flat and the edges from darkening.
        if (std::abs(sum) > 1e-12) {
            for (float& w : t.weights) {
                w = static_cast<float>(w / sum);
            }
        }
    }
    return taps;
}

// The kernel has negative lobes, so sums near a sharp edge can fall below 0 or exceed 255.
inline int clamp_channel(float v) {
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

}  // namespace

QImage lanczos_resized(const QImage& source, int width, int height) {
    if (source.isNull() || width < 1 || height < 1 || source.width() < 1 || source.height() < 1) {
        return source;
    }
    const bool alpha = source.hasAlphaChannel();
    // Both formats hold 32 bits per pixel, which the casts of scan lines to QRgb below depend on.
    const QImage src = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int sw = src.width();
    const int sh = src.height();

    // Horizontal pass into floats, then vertical pass into the result.
    const std::vector<Taps> htaps = make_taps(sw, width);
    // Already `width` wide but still `sh` rows high, four floats per pixel in the order red,
    // green, blue, alpha.
    std::vector<float> mid(static_cast<size_t>(width) * static_cast<size_t>(sh) * 4);
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const Taps& t = htaps[static_cast<size_t>(x)];
            float r = 0, g = 0, b = 0, a = 0;
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const QRgb p = line[t.first + static_cast<int>(k)];
                const float w = t.weights[k];
                r += w * static_cast<float>(qRed(p));
                g += w * static_cast<float>(qGreen(p));
                b += w * static_cast<float>(qBlue(p));
                a += w * static_cast<float>(qAlpha(p));
            }
            float* out = &mid[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
        }
    }

    const std::vector<Taps> vtaps = make_taps(sh, height);
    QImage result(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const Taps& t = vtaps[static_cast<size_t>(y)];
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float* in =
                    &mid[(static_cast<size_t>(t.first + static_cast<int>(k)) * static_cast<size_t>(width) +
                          static_cast<size_t>(x)) *
                         4];
                const float w = t.weights[k];
                r += w * in[0];
                g += w * in[1];
                b += w * in[2];
                a += w * in[3];
            }
            line[x] = qRgba(clamp_channel(r), clamp_channel(g), clamp_channel(b), alpha ? clamp_channel(a) : 255);
        }
    }
    return result;
}

}  // namespace vl
