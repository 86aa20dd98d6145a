#include <framework/plugin/PreampTable.h>

#include <algorithm>
#include <cmath>

namespace BA
{
namespace
{
/** Monotone piecewise-cubic Hermite interpolation through the anchors (Fritsch and
    Carlson's slopes, the weighted harmonic mean of Fritsch and Butland): between two
    anchors the curve never leaves their range, so it cannot overshoot the peak at
    index 644 or undershoot the minimum at index 0, and an anchor where the curve turns
    gets a flat slope. */
std::array<float, PreampTable::size> makePreampTable()
{
    constexpr auto& anchors = PreampTable::anchors;
    constexpr auto n = anchors.size();

    std::array<double, n> x {}, y {};

    for (size_t k = 0; k < n; ++k)
    {
        x[k] = (double) anchors[k].index;
        y[k] = (double) anchors[k].value;
    }

    std::array<double, n - 1> h {}, secant {};

    for (size_t k = 0; k + 1 < n; ++k)
    {
        h[k] = x[k + 1] - x[k];
        secant[k] = (y[k + 1] - y[k]) / h[k];
    }

    std::array<double, n> slope {};

    for (size_t k = 1; k + 1 < n; ++k)
    {
        const auto d0 = secant[k - 1], d1 = secant[k];

        if (d0 * d1 <= 0.0)
        {
            slope[k] = 0.0;
            continue;
        }

        const auto w0 = 2.0 * h[k] + h[k - 1];
        const auto w1 = h[k] + 2.0 * h[k - 1];
        slope[k] = (w0 + w1) / (w0 / d0 + w1 / d1);
    }

    // One-sided three-point slopes at the ends, kept shape-preserving.
    const auto endSlope = [] (double h0, double h1, double d0, double d1)
    {
        auto m = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);

        if (m * d0 <= 0.0)
            return 0.0;

        if (d0 * d1 <= 0.0 && std::abs (m) > std::abs (3.0 * d0))
            return 3.0 * d0;

        return m;
    };

    slope[0] = endSlope (h[0], h[1], secant[0], secant[1]);
    slope[n - 1] = endSlope (h[n - 2], h[n - 3], secant[n - 2], secant[n - 3]);

    std::array<float, PreampTable::size> table {};
    size_t k = 0;

    for (int i = 0; i < PreampTable::size; ++i)
    {
        const auto xi = (double) i;

        while (k + 2 < n && xi > x[k + 1])
            ++k;

        const auto t = (xi - x[k]) / h[k];
        const auto t2 = t * t, t3 = t2 * t;
        const auto value = (2.0 * t3 - 3.0 * t2 + 1.0) * y[k]
                         + (t3 - 2.0 * t2 + t) * h[k] * slope[k]
                         + (-2.0 * t3 + 3.0 * t2) * y[k + 1]
                         + (t3 - t2) * h[k] * slope[k + 1];

        table[(size_t) i] = (float) value;
    }

    // The anchors themselves exactly, free of any rounding in the cubic.
    for (const auto& anchor : anchors)
        table[(size_t) anchor.index] = anchor.value;

    return table;
}
} // namespace

const std::array<float, PreampTable::size>& PreampTable::values()
{
    static const auto table = makePreampTable();
    return table;
}

float PreampTable::evaluate (float x) noexcept
{
    const auto& table = values();
    constexpr auto last = size - 1;

    // NaN goes to −1: both comparisons fail on NaN, and std::max returns its first
    // argument then.
    const auto clamped = std::min (1.0f, std::max (-1.0f, x));
    const auto t = std::clamp ((clamped + 1.0f) * 0.5f, 0.0f, 1.0f) * (float) last;
    const auto i = std::min ((int) t, last);
    const auto j = std::min (i + 1, last);
    return table[(size_t) i] + (table[(size_t) j] - table[(size_t) i]) * (t - (float) i);
}

} // namespace BA
