/*
 * Corrects a 24-bit image in place using one lookup table per channel. AC_Correct checks its
 * input, counts a histogram per channel, and derives from it the black and white points, a
 * balancing gamma and a contrast strength. These are folded into the tables, and only then are
 * pixels changed, so every measurement sees the original image.
 */
#include "AutoCorrect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

void channel_histogram(const TAutoCorrectImage& im, const uint8_t* base, uint64_t (&h)[256])
{
    std::memset(h, 0, sizeof(h));
    for (int y = 0; y < im.Height; ++y) {
        // Widened to 64 bits before multiplying, so large images do not overflow; a negative
        // stride walks upwards from base.
        const uint8_t* p = base + static_cast<int64_t>(y) * im.Stride;
        for (int x = 0; x < im.Width; ++x, p += im.BytesPerPixel)
            ++h[*p];
    }
}

// Finds the first level, from the chosen end, at which more than the given fraction of pixels has
// been passed. With 1000 pixels and 0.005, the sixth pixel decides; with 0 it is the outermost
// level in use.
int percentile(const uint64_t (&h)[256], uint64_t total, double fraction, bool from_top)
{
    const uint64_t limit = static_cast<uint64_t>(fraction * static_cast<double>(total));
    uint64_t run = 0;
    if (!from_top) {
        for (int i = 0; i < 256; ++i) {
            run += h[i];
            if (run > limit)
                return i;
        }
        return 255;
    }
    for (int i = 255; i >= 0; --i) {
        run += h[i];
        if (run > limit)
            return i;
    }
    return 0;
}

} // namespace

// Returns 0 when done, -1 for a null pointer, -2 for unusable geometry and -3 for bad arguments;
// on a negative result no pixel has been touched.
int32_t AC_Correct(const TAutoCorrectImage* Image, const TAutoCorrectArgs* Args)
{
    if (!Image || !Args || !Image->Blue || !Image->Green || !Image->Red)
        return -1;
    const TAutoCorrectImage& im = *Image;
    if (im.Width <= 0 || im.Height <= 0 || im.BytesPerPixel != 3 ||
        std::abs(static_cast<int64_t>(im.Stride)) < static_cast<int64_t>(im.Width) * 3)
        return -2;
    if (!Args->CastPercent || Args->ClipPermille < 0 || Args->ClipPermille > 100)
        return -3;

    const uint64_t total = static_cast<uint64_t>(im.Width) * static_cast<uint64_t>(im.Height);
    uint8_t* planes[3] = {im.Blue, im.Green, im.Red};
    uint64_t hist[3][256];
    for (int c = 0; c < 3; ++c)
        channel_histogram(im, planes[c], hist[c]);

    // The tables belong to the call: thumbnail workers correct photos at the same time.
    uint8_t lut[3 * 256];

    const double clip = Args->ClipPermille / 1000.0;
    const double cast = std::clamp(*Args->CastPercent, 0, 100) / 100.0;
    // A MinRangeTenth of 100 gives 229.5: a channel spanning 20 to 240 is stretched, one spanning
    // 10 to 245 is left alone.
    const double full_range = 255.0 - Args->MinRangeTenth / 10.0 * 2.55;

    double lo[3], hi[3], mean[3];
    for (int c = 0; c < 3; ++c) {
        lo[c] = Args->Levels ? percentile(hist[c], total, clip, false) : 0;
        hi[c] = Args->Levels ? percentile(hist[c], total, clip, true) : 255;
        // The second test catches a channel with a single level, where hi equals lo and the
        // divisions below would be by zero.
        if (hi[c] - lo[c] >= full_range || hi[c] <= lo[c]) {
            lo[c] = 0;
            hi[c] = 255;
        }
        double sum = 0;
        for (int i = 0; i < 256; ++i) {
            // The mean is taken after the stretch but computed from the histogram, without another
            // pass over the pixels.
            double v = std::clamp((i - lo[c]) * 255.0 / (hi[c] - lo[c]), 0.0, 255.0);
            sum += v * static_cast<double>(hist[c][i]);
        }
        mean[c] = sum / static_cast<double>(total);
    }

    // Gray-world target: the channels' common mean; each channel gets the gamma that moves its mean part way.
    const double target = (mean[0] + mean[1] + mean[2]) / 3.0;
    double gamma[3];
    for (int c = 0; c < 3; ++c) {
        gamma[c] = 1.0;
        if (Args->Balance && mean[c] > 1.0 && mean[c] < 254.0 && target > 1.0 && target < 254.0) {
            // A mean of 100 with a target of 120 gives about 0.81, and at half cast about 0.90;
            // below 1 brightens. The bounds above keep both logarithms away from zero and
            // infinity.
            double g = std::log(target / 255.0) / std::log(mean[c] / 255.0);
            gamma[c] = std::clamp(1.0 + (g - 1.0) * cast, 0.5, 2.0);
        }
    }

    // Contrast: the luminance spread of the corrected image decides how much S-curve it needs.
    double strength = 0.0;
    if (Args->Contrast) {
        double spread = 0;
        for (int c = 0; c < 3; ++c)
            spread += (hi[c] - lo[c]) / 255.0;
        spread /= 3.0;
        // The spread comes from the input ranges, a channel left unstretched counting as 1. A
        // spread of 0.75 gives a strength of 0.05 unless ContrastMax is below 10.
        if (spread < 0.85)
            strength = std::min(Args->ContrastMax / 100.0, (0.85 - spread)) * 0.5;
    }

    // A gain or gamma that is not a positive finite number would turn the tables into NaN; it counts as 1.
    const double gain = std::isfinite(Args->Gain) && Args->Gain > 0 ? Args->Gain : 1.0;
    const double out_gamma = std::isfinite(Args->Gamma) && Args->Gamma > 0 ? Args->Gamma : 1.0;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            double v = std::clamp((i - lo[c]) / (hi[c] - lo[c]), 0.0, 1.0);
            v = std::pow(v, gamma[c]);
            if (strength > 0)
                v = v - strength * std::sin(2.0 * M_PI * v) / (2.0 * M_PI); // steeper mid-tones, flat ends
            // The clamp keeps a gain above 1 from passing white before the output gamma, which
            // brightens when above 1.
            v = std::pow(std::clamp(v * gain, 0.0, 1.0), 1.0 / out_gamma);
            lut[c * 256 + i] = static_cast<uint8_t>(std::nearbyint(std::clamp(v * 255.0, 0.0, 255.0)));
        }

    for (int y = 0; y < im.Height; ++y)
        for (int c = 0; c < 3; ++c) {
            uint8_t* p = planes[c] + static_cast<int64_t>(y) * im.Stride;
            const uint8_t* t = lut + c * 256;
            for (int x = 0; x < im.Width; ++x, p += 3)
                *p = t[*p];
        }
    return 0;
}

void AC_Release()
{
    // The engine keeps nothing between calls.
}
