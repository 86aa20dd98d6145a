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
    partitioned FFT convolution, level i using partitions of headSize × growth^i
    samples: short partitions near the start keep the direct part cheap, long ones
    further out keep the number of spectral products per sample low.

    A level's work for a block of input (a transform, the products with its partitions,
    the inverse transform) can only start when that block is complete. A short level
    does it at once and starts in the response at its own partition size, which is
    exactly the time its block needs to arrive. A long level (partitions of at least
    minSpreadSize) starts at twice its size instead and spreads that work evenly over
    the samples of the following block, in units of 16 points; so no call pays for a
    whole large partition, and the most expensive call costs about as much as any other
    of its size. The shorter levels cover the response up to where the long ones start.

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
        int headSize = 64;           // taps in direct form, and the first partition size (power of two, ≥ 16)
        int growth = 8;              // ratio between the partition sizes of consecutive levels (power of two, ≥ 2)
        int maxLastLevelParts = 8;   // a level may take the whole remaining response if it needs no more partitions than this
        int maxPartitionSize = 4096; // the largest partition; its level takes the rest of the response
        int minSpreadSize = 512;     // levels with partitions at least this long spread their work over the next block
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

    /** Where each level starts in the response, in the order of getPartitionSizes()
        after the head (the head starts at 0). */
    std::vector<int> getLevelStarts() const;

private:
    struct Level;
    struct Lane;

    void processChunk (Lane&, const float* inA, const float* inB, float* outA, float* outB, int numSamples) noexcept;
    static void advanceLevel (Lane&, Level&, int numSamples) noexcept;

    Partitioning partitioning;
    int responseLength = 0;
    int numResponseChannels = 1;
    std::vector<std::unique_ptr<SplitComplexFFT>> ffts;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::vector<int> levelStarts;
    std::vector<float> zeros, discard;

    JUCE_DECLARE_NON_COPYABLE (ConvolutionEngine)
};
} // namespace BA
