#include <framework/plugin/InterleaveLattice.h>

#include <cstring>

namespace BA
{

void InterleaveLattice::process (const float* input, float* output, size_t frames) noexcept
{
    smoothed.update();

    const auto order = smoothed.getOrder();
    auto& v = smoothed.values;

    if (order == 1)
    {
        auto sl = state[0], sr = state[1];

        for (size_t i = 0; i < frames; ++i)
        {
            const auto t0 = v[0].getNextValue();
            const auto t1 = v[1].getNextValue();
            const auto k1 = v[2].getNextValue();

            const auto xl = (double) input[2 * i];
            const auto xr = (double) input[2 * i + 1];

            const auto f0l = xl - k1 * sl;
            const auto g1l = k1 * f0l + sl;
            sl = f0l;

            const auto f0r = xr - k1 * sr;
            const auto g1r = k1 * f0r + sr;
            sr = f0r;

            output[2 * i] = (float) (t1 * g1l + t0 * f0l);
            output[2 * i + 1] = (float) (t1 * g1r + t0 * f0r);
        }

        state[0] = sl;
        state[1] = sr;
    }
    else if (order == 2)
    {
        auto s1l = state[0], s1r = state[1], s2l = state[2], s2r = state[3];

        for (size_t i = 0; i < frames; ++i)
        {
            const auto t0 = v[0].getNextValue();
            const auto t1 = v[1].getNextValue();
            const auto k1 = v[2].getNextValue();
            const auto t2 = v[3].getNextValue();
            const auto k2 = v[4].getNextValue();

            const auto xl = (double) input[2 * i];
            const auto xr = (double) input[2 * i + 1];

            const auto f1l = xl - k2 * s2l;
            const auto f0l = f1l - k1 * s1l;
            const auto g1l = k1 * f0l + s1l;
            const auto g2l = k2 * f1l + s2l;
            s2l = g1l;
            s1l = f0l;

            const auto f1r = xr - k2 * s2r;
            const auto f0r = f1r - k1 * s1r;
            const auto g1r = k1 * f0r + s1r;
            const auto g2r = k2 * f1r + s2r;
            s2r = g1r;
            s1r = f0r;

            output[2 * i] = (float) (t2 * g2l + t1 * g1l + t0 * f0l);
            output[2 * i + 1] = (float) (t2 * g2r + t1 * g1r + t0 * f0r);
        }

        state = { s1l, s1r, s2l, s2r };
    }
    else if (input != output)
    {
        std::memmove (output, input, 2 * frames * sizeof (float));
    }
}

} // namespace BA
