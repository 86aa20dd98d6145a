#pragma once

#include <framework/plugin/SplitComplexFFT.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace BA
{
/** Zero-latency convolution of one or two channels with a fixed response.

    The first headSize taps run in direct form, so the output of a sample never waits
    for a block to fill. The rest of the response is split into levels of uniformly
    partitioned FFT convolution: level i uses partitions of headSize × growth^i samples
    and starts at that same offset in the response, which is exactly the time its input
    block needs to arrive, so the levels add no latency either. Short partitions near
    the start keep the direct part cheap; long partitions further out keep the number of
    spectral products per sample low.

    The partition sizes are internal and fixed at construction: the cost does not depend
    on how the host slices its blocks, and any call size works.

    Two channels that share one response are convolved as the real and imaginary parts
    of one complex signal, halving the transforms; channels with different responses
    get a lane each.

    Construction allocates everything; reset and process allocate nothing, take no lock
    and make no system call.
*/
class ConvolutionEngine
{
public:
    struct Partitioning
    {
        int headSize = 64;          // taps in direct form, and the first partition size (power of two, ≥ 8)
        int growth = 16;            // ratio between the partition sizes of consecutive levels (power of two, ≥ 2)
        int maxLastLevelParts = 16; // a level may take the whole remaining response if it needs no more partitions than this
        int maxPartitionSize = 1024; // the largest partition; its level takes the rest of the response. All of a level's
                                     // work falls into the call that completes its block, so this bounds the worst call.
    };

    /** response: one or two channels (further channels are ignored); an empty response
        acts as a unit impulse. */
    explicit ConvolutionEngine (const juce::AudioBuffer<float>& response);
    ConvolutionEngine (const juce::AudioBuffer<float>& response, Partitioning partitioning);
    ~ConvolutionEngine();

    /** Clears the signal history; the response stays. */
    void reset() noexcept;

    /** Convolves numSamples of each channel. input and output may be the same memory.
        With one response channel every channel gets it; with two, channel c gets
        response channel c. Only the first two channels are processed. */
    void process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    int getResponseLength() const noexcept { return responseLength; }
    int getNumResponseChannels() const noexcept { return numResponseChannels; }

    /** The partition sizes in use, shortest first (the first one is the direct head). */
    std::vector<int> getPartitionSizes() const;

private:
    struct Level;
    struct Lane;

    void processChunk (Lane&, const float* inA, const float* inB, float* outA, float* outB, int numSamples) noexcept;

    Partitioning partitioning;
    int responseLength = 0;
    int numResponseChannels = 1;
    std::vector<std::unique_ptr<SplitComplexFFT>> ffts;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::vector<float> zeros, discard;

    JUCE_DECLARE_NON_COPYABLE (ConvolutionEngine)
};
} // namespace BA
