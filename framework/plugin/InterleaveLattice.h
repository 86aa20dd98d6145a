#pragma once

#include <framework/plugin/InterleaveIIR.h>

namespace BA
{

/** A first- or second-order lattice-ladder section on a stereo-interleaved block whose
    values (t0, t1, k1, t2, k2, from `BA::CoeffLattice`) glide linearly to new targets,
    frame by frame, over the owner's ramp time. The set is handed over from any thread
    without a lock; the audio thread takes it whole at the start of its next block.
    A section that was never given values outputs silence once prepared. Like the
    direct-form sections it computes in double precision.
*/
class InterleaveLattice : public SmoothedSection
{
public:
    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    void process (const float* input, float* output, size_t frames) noexcept;

    /** Audio thread: the values the next frame starts from (t0, t1, k1, t2, k2). */
    std::array<float, 5> getCurrentValues() const noexcept  { return smoothed.getCurrentValues(); }
    std::array<float, 5> getTargetValues() const noexcept  { return smoothed.getTargetValues(); }
};

} // namespace BA
