#include "PedalCurve.h"

#include <cmath>

namespace BA::Pedal
{
const std::array<float, 1023>& curveTable() noexcept
{
    static const auto table = []
    {
        std::array<float, 1023> t {};

        for (size_t i = 0; i < t.size(); ++i)
        {
            const auto u = 2.0 * (double) i / 1022.0 - 1.0;
            const auto g = u >= 0.0 ? std::tanh (40.4 * u) : 0.502 * std::tanh (77.2 * u);
            t[i] = (float) (std::round (g * 1.0e6) / 1.0e6);
        }

        return t;
    }();

    return table;
}

float curve (float x) noexcept
{
    const auto& t = curveTable();
    const auto q = juce::jlimit (0.0f, 1.0f, (x + 1.0f) * 0.5f) * 1022.0f;
    const auto k = (size_t) q;
    const auto next = std::min<size_t> (k + 1, 1022);
    return t[k] + (t[next] - t[k]) * (q - (float) k);
}

Waveshaper::Waveshaper() : TabulatedCurve ([] (float x) { return curve (x); }, -1.0f, 1.0f, 1025)
{
}
} // namespace BA::Pedal
