#include <framework/plugin/ConvolutionEngine.h>

#include <algorithm>
#include <cstring>

namespace BA
{
namespace
{
int nextPowerOfTwoAtLeast (int value, int minimum)
{
    return juce::nextPowerOfTwo (juce::jmax (value, minimum));
}

bool channelsAreIdentical (const juce::AudioBuffer<float>& buffer)
{
    const auto n = static_cast<size_t> (buffer.getNumSamples());
    return std::memcmp (buffer.getReadPointer (0), buffer.getReadPointer (1), n * sizeof (float)) == 0;
}

// The direct head for a run of outputs: out[j] = sum over k of taps[k] · window[j + k],
// for both lane signals. Looping over the outputs innermost keeps every operation a
// plain vector multiply-add without reassociating any sum.
inline void directHead (const float* __restrict taps, int numTaps,
                        const float* __restrict a, const float* __restrict b,
                        float* __restrict outA, float* __restrict outB, int numOutputs) noexcept
{
    for (int j = 0; j < numOutputs; ++j)
    {
        outA[j] = 0.0f;
        outB[j] = 0.0f;
    }

    for (int k = 0; k < numTaps; ++k)
    {
        const auto tap = taps[k];
        const auto* __restrict windowA = a + k;
        const auto* __restrict windowB = b + k;

        for (int j = 0; j < numOutputs; ++j)
        {
            outA[j] += tap * windowA[j];
            outB[j] += tap * windowB[j];
        }
    }
}

inline void multiplyAccumulate (float* __restrict accRe, float* __restrict accIm,
                                const float* __restrict xRe, const float* __restrict xIm,
                                const float* __restrict hRe, const float* __restrict hIm, int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        accRe[j] += xRe[j] * hRe[j] - xIm[j] * hIm[j];
        accIm[j] += xRe[j] * hIm[j] + xIm[j] * hRe[j];
    }
}

inline void multiply (float* __restrict accRe, float* __restrict accIm,
                      const float* __restrict xRe, const float* __restrict xIm,
                      const float* __restrict hRe, const float* __restrict hIm, int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        accRe[j] = xRe[j] * hRe[j] - xIm[j] * hIm[j];
        accIm[j] = xRe[j] * hIm[j] + xIm[j] * hRe[j];
    }
}

inline void copyFloats (float* dest, const float* source, int n) noexcept
{
    std::memcpy (dest, source, static_cast<size_t> (n) * sizeof (float));
}
} // namespace

//==============================================================================
// One level of uniformly partitioned convolution (overlap-save). At the end of each of
// its blocks it transforms the last two blocks of input, multiplies the spectra of the
// last numParts input windows with its partitions and leaves, in tail, what the level
// adds to each sample of the next block.
struct ConvolutionEngine::Level
{
    int blockSize = 0;
    int numParts = 0;
    const SplitComplexFFT* fft = nullptr;

    std::vector<float> partsRe, partsIm; // numParts spectra of 2 × blockSize bins, scaled by 1 / fftSize
    std::vector<float> historyRe, historyIm; // numParts input spectra, newest at historyIndex
    std::vector<float> windowRe, windowIm; // previous block, then the block being filled
    std::vector<float> accRe, accIm;
    std::vector<float> tailA, tailB;
    int position = 0;
    int historyIndex = 0;

    void reset() noexcept
    {
        std::fill (historyRe.begin(), historyRe.end(), 0.0f);
        std::fill (historyIm.begin(), historyIm.end(), 0.0f);
        std::fill (windowRe.begin(), windowRe.end(), 0.0f);
        std::fill (windowIm.begin(), windowIm.end(), 0.0f);
        std::fill (tailA.begin(), tailA.end(), 0.0f);
        std::fill (tailB.begin(), tailB.end(), 0.0f);
        position = 0;
        historyIndex = 0;
    }

    void endOfBlock() noexcept
    {
        const auto n = 2 * blockSize;
        auto* slotRe = historyRe.data() + historyIndex * n;
        auto* slotIm = historyIm.data() + historyIndex * n;
        copyFloats (slotRe, windowRe.data(), n);
        copyFloats (slotIm, windowIm.data(), n);
        fft->forward (slotRe, slotIm);

        for (int q = 0; q < numParts; ++q)
        {
            auto slot = historyIndex + q;

            if (slot >= numParts)
                slot -= numParts;

            const auto* xRe = historyRe.data() + slot * n;
            const auto* xIm = historyIm.data() + slot * n;
            const auto* hRe = partsRe.data() + q * n;
            const auto* hIm = partsIm.data() + q * n;

            if (q == 0)
                multiply (accRe.data(), accIm.data(), xRe, xIm, hRe, hIm, n);
            else
                multiplyAccumulate (accRe.data(), accIm.data(), xRe, xIm, hRe, hIm, n);
        }

        fft->inverse (accRe.data(), accIm.data());
        copyFloats (tailA.data(), accRe.data() + blockSize, blockSize);
        copyFloats (tailB.data(), accIm.data() + blockSize, blockSize);

        copyFloats (windowRe.data(), windowRe.data() + blockSize, blockSize);
        copyFloats (windowIm.data(), windowIm.data() + blockSize, blockSize);
        historyIndex = historyIndex == 0 ? numParts - 1 : historyIndex - 1;
    }
};

// One response channel applied to a complex signal a + i·b.
struct ConvolutionEngine::Lane
{
    std::vector<float> headTaps; // the first headSize taps, reversed
    std::vector<float> headA, headB; // previous head block, then the head block being filled
    int headPosition = 0;
    std::vector<Level> levels;

    void reset() noexcept
    {
        std::fill (headA.begin(), headA.end(), 0.0f);
        std::fill (headB.begin(), headB.end(), 0.0f);
        headPosition = 0;

        for (auto& level : levels)
            level.reset();
    }
};

//==============================================================================
ConvolutionEngine::ConvolutionEngine (const juce::AudioBuffer<float>& response)
    : ConvolutionEngine (response, Partitioning {})
{
}

ConvolutionEngine::ConvolutionEngine (const juce::AudioBuffer<float>& response, Partitioning p)
    : partitioning (p)
{
    partitioning.headSize = nextPowerOfTwoAtLeast (partitioning.headSize, 8);
    partitioning.growth = nextPowerOfTwoAtLeast (partitioning.growth, 2);
    partitioning.maxLastLevelParts = juce::jmax (1, partitioning.maxLastLevelParts);
    partitioning.maxPartitionSize = juce::jmax (partitioning.headSize, partitioning.maxPartitionSize);

    // An empty response would leave nothing to convolve with; a unit impulse keeps the
    // signal flowing, as an unloaded convolution does.
    juce::AudioBuffer<float> unit (1, 1);
    unit.setSample (0, 0, 1.0f);
    const auto& source = (response.getNumChannels() == 0 || response.getNumSamples() == 0) ? unit : response;

    responseLength = source.getNumSamples();
    numResponseChannels = source.getNumChannels() >= 2 && ! channelsAreIdentical (source) ? 2 : 1;

    const auto headSize = partitioning.headSize;

    // Level sizes: headSize · growth^i, each starting at its own size in the response.
    struct Span { int blockSize, numParts; };
    std::vector<Span> spans;

    for (auto size = headSize; size < responseLength; size *= partitioning.growth)
    {
        const auto remaining = responseLength - size;
        const auto partsToEnd = (remaining + size - 1) / size;

        if (partsToEnd <= partitioning.maxLastLevelParts || size * partitioning.growth > partitioning.maxPartitionSize)
        {
            spans.push_back ({ size, partsToEnd });
            break;
        }

        spans.push_back ({ size, partitioning.growth - 1 });
    }

    for (const auto& span : spans)
        ffts.push_back (std::make_unique<SplitComplexFFT> (juce::roundToInt (std::log2 (2 * span.blockSize))));

    const auto tap = [&source, this] (int channel, int index)
    {
        return index < responseLength ? source.getSample (channel, index) : 0.0f;
    };

    for (int channel = 0; channel < numResponseChannels; ++channel)
    {
        auto lane = std::make_unique<Lane>();
        lane->headTaps.resize (static_cast<size_t> (headSize));

        for (int k = 0; k < headSize; ++k)
            lane->headTaps[static_cast<size_t> (k)] = tap (channel, headSize - 1 - k);

        lane->headA.assign (static_cast<size_t> (2 * headSize), 0.0f);
        lane->headB.assign (static_cast<size_t> (2 * headSize), 0.0f);

        for (size_t i = 0; i < spans.size(); ++i)
        {
            Level level;
            level.blockSize = spans[i].blockSize;
            level.numParts = spans[i].numParts;
            level.fft = ffts[i].get();

            const auto b = level.blockSize;
            const auto n = static_cast<size_t> (2 * b);
            const auto parts = static_cast<size_t> (level.numParts);
            const auto end = i + 1 < spans.size() ? spans[i + 1].blockSize : responseLength;
            const auto scale = 1.0f / static_cast<float> (n);

            level.partsRe.assign (parts * n, 0.0f);
            level.partsIm.assign (parts * n, 0.0f);

            for (int q = 0; q < level.numParts; ++q)
            {
                auto* re = level.partsRe.data() + static_cast<size_t> (q) * n;
                auto* im = level.partsIm.data() + static_cast<size_t> (q) * n;
                const auto first = (q + 1) * b;

                for (int t = 0; t < b && first + t < end; ++t)
                    re[t] = tap (channel, first + t) * scale;

                level.fft->forward (re, im);
            }

            level.historyRe.assign (parts * n, 0.0f);
            level.historyIm.assign (parts * n, 0.0f);
            level.windowRe.assign (n, 0.0f);
            level.windowIm.assign (n, 0.0f);
            level.accRe.assign (n, 0.0f);
            level.accIm.assign (n, 0.0f);
            level.tailA.assign (static_cast<size_t> (b), 0.0f);
            level.tailB.assign (static_cast<size_t> (b), 0.0f);
            lane->levels.push_back (std::move (level));
        }

        lanes.push_back (std::move (lane));
    }

    zeros.assign (static_cast<size_t> (headSize), 0.0f);
    discard.assign (static_cast<size_t> (headSize), 0.0f);
}

ConvolutionEngine::~ConvolutionEngine() = default;

std::vector<int> ConvolutionEngine::getPartitionSizes() const
{
    std::vector<int> sizes { partitioning.headSize };

    for (const auto& level : lanes.front()->levels)
        sizes.push_back (level.blockSize);

    return sizes;
}

void ConvolutionEngine::reset() noexcept
{
    for (auto& lane : lanes)
        lane->reset();
}

void ConvolutionEngine::processChunk (Lane& lane, const float* inA, const float* inB, float* outA, float* outB, int numSamples) noexcept
{
    const auto headSize = partitioning.headSize;
    const auto p0 = lane.headPosition;

    // Take the input first: input and output may be the same memory.
    copyFloats (lane.headA.data() + headSize + p0, inA, numSamples);
    copyFloats (lane.headB.data() + headSize + p0, inB, numSamples);

    for (auto& level : lane.levels)
    {
        copyFloats (level.windowRe.data() + level.blockSize + level.position, inA, numSamples);
        copyFloats (level.windowIm.data() + level.blockSize + level.position, inB, numSamples);
    }

    directHead (lane.headTaps.data(), headSize, lane.headA.data() + p0 + 1, lane.headB.data() + p0 + 1, outA, outB, numSamples);

    for (auto& level : lane.levels)
    {
        juce::FloatVectorOperations::add (outA, level.tailA.data() + level.position, numSamples);
        juce::FloatVectorOperations::add (outB, level.tailB.data() + level.position, numSamples);
    }

    lane.headPosition += numSamples;

    if (lane.headPosition == headSize)
    {
        copyFloats (lane.headA.data(), lane.headA.data() + headSize, headSize);
        copyFloats (lane.headB.data(), lane.headB.data() + headSize, headSize);
        lane.headPosition = 0;
    }

    for (auto& level : lane.levels)
    {
        level.position += numSamples;

        if (level.position == level.blockSize)
        {
            level.endOfBlock();
            level.position = 0;
        }
    }
}

void ConvolutionEngine::process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    if (input == nullptr || output == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    const auto headSize = partitioning.headSize;
    const auto numUsed = juce::jmin (numChannels, 2);

    const auto run = [this, headSize, numSamples] (Lane& lane, const float* inA, const float* inB, float* outA, float* outB)
    {
        for (int done = 0; done < numSamples;)
        {
            const auto n = juce::jmin (numSamples - done, headSize - lane.headPosition);
            processChunk (lane,
                          inA + done,
                          inB != nullptr ? inB + done : zeros.data(),
                          outA + done,
                          outB != nullptr ? outB + done : discard.data(),
                          n);
            done += n;
        }
    };

    if (lanes.size() == 1)
    {
        run (*lanes.front(), input[0], numUsed > 1 ? input[1] : nullptr, output[0], numUsed > 1 ? output[1] : nullptr);
        return;
    }

    for (int c = 0; c < numUsed; ++c)
        run (*lanes[static_cast<size_t> (c)], input[c], nullptr, output[c], nullptr);
}
} // namespace BA
