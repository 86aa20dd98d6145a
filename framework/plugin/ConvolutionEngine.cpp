#include <framework/plugin/ConvolutionEngine.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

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
// One response channel applied to a complex signal a + i·b: the direct head, the
// levels, and the recent input that the levels' transforms read.
struct ConvolutionEngine::Lane
{
    std::vector<float> headTaps; // the first headSize taps, reversed
    std::vector<float> headA, headB; // previous head block, then the head block being filled
    int headPosition = 0;

    // The last ringMask + 1 input samples of each signal, by absolute position.
    std::vector<float> ringA, ringB;
    juce::int64 ringMask = 0;
    juce::int64 written = 0;

    std::vector<Level> levels;

    void reset() noexcept;
};

//==============================================================================
// One level of uniformly partitioned convolution (overlap-save). At the end of each of
// its blocks, a job transforms the last two blocks of input, multiplies the spectra of
// the last numParts input blocks with the partitions and transforms the sum back; the
// second half of the result is what the level adds to the samples of a later block.
//
// A level that starts at its own block size in the response runs the job at once and is
// heard during the next block. One that starts at twice its size runs the job during the
// next block, a share of it after each piece of input in proportion to the piece, and is
// heard during the block after that. Two result buffers take turns: one being computed,
// one being heard.
struct ConvolutionEngine::Level
{
    int blockSize = 0;
    int numParts = 0;
    bool spread = false;
    const SplitComplexFFT* fft = nullptr;

    std::vector<float> partsRe, partsIm; // numParts spectra of 2 × blockSize bins, scaled by 1 / fftSize
    std::vector<float> historyRe, historyIm; // numParts input spectra, newest at newestSlot
    std::array<std::vector<float>, 2> resultRe, resultIm;
    int heard = 0; // the result buffer whose second half is added to the current block
    int position = 0;
    int newestSlot = 0;

    // The running job: its input ends at jobEnd; it writes result buffer jobResult.
    // Its work is a sequence of phases (copy, forward passes, products, inverse passes)
    // of unitsPerPhase units each; doneWeight counts the weight of the units done.
    enum Phase { copy, forward, products, inverse, finished };
    bool jobRunning = false;
    juce::int64 jobEnd = 0;
    int jobResult = 1;
    Phase phase = finished;
    int phaseIndex = 0; // pass or partition within the phase
    size_t unit = 0;
    juce::int64 doneWeight = 0;
    juce::int64 totalWeight = 0;

    size_t units() const noexcept { return fft->getUnitsPerPass(); }
    int points() const noexcept { return 2 * blockSize; }

    // Relative costs of one unit (16 points) of each kind of work, measured: a copy is a
    // fraction of a butterfly stage, a product a little more than one.
    static constexpr int copyWeight = 1;
    static constexpr int stageWeight = 3;
    static constexpr int productWeight = 4;

    int unitWeight() const noexcept
    {
        switch (phase)
        {
            case copy: return copyWeight;
            case forward: return stageWeight * fft->getPassWeight (false, (size_t) phaseIndex);
            case products: return productWeight;
            case inverse: return stageWeight * fft->getPassWeight (true, (size_t) phaseIndex);
            case finished: break;
        }

        return 0;
    }

    int phaseLength() const noexcept
    {
        switch (phase)
        {
            case copy: return 1;
            case forward:
            case inverse: return (int) fft->getNumPasses();
            case products: return numParts;
            case finished: break;
        }

        return 0;
    }

    void computeTotalWeight() noexcept
    {
        juce::int64 passes = 0;

        for (size_t p = 0; p < fft->getNumPasses(); ++p)
            passes += fft->getPassWeight (false, p) + fft->getPassWeight (true, p);

        totalWeight = (juce::int64) units() * (copyWeight + stageWeight * passes + (juce::int64) productWeight * numParts);
    }

    void reset() noexcept
    {
        std::fill (historyRe.begin(), historyRe.end(), 0.0f);
        std::fill (historyIm.begin(), historyIm.end(), 0.0f);

        for (auto* buffers : { &resultRe, &resultIm })
            for (auto& b : *buffers)
                std::fill (b.begin(), b.end(), 0.0f);

        heard = 0;
        position = 0;
        newestSlot = 0;
        jobRunning = false;
        phase = finished;
    }

    void launch (juce::int64 inputEnd) noexcept
    {
        jobRunning = true;
        jobEnd = inputEnd;
        jobResult = 1 - heard;
        phase = copy;
        phaseIndex = 0;
        unit = 0;
        doneWeight = 0;
    }

    /** Runs units of the job until its done weight reaches `target` (or it ends). */
    void runJob (const Lane& lane, juce::int64 target) noexcept
    {
        while (jobRunning && doneWeight < target)
        {
            const auto weight = unitWeight();
            const auto owed = target - doneWeight; // > 0, and no overflow for a target of the maximum
            const auto wanted = (size_t) (owed / weight + (owed % weight != 0 ? 1 : 0));
            const auto end = std::min (units(), unit + wanted);
            runUnits (lane, unit, end);
            doneWeight += (juce::int64) (end - unit) * weight;
            unit = end;

            if (unit == units())
            {
                unit = 0;

                if (++phaseIndex >= phaseLength())
                {
                    phaseIndex = 0;
                    phase = (Phase) (phase + 1);

                    if (phase == finished)
                        jobRunning = false;
                }
            }
        }
    }

    void finishJob (const Lane& lane) noexcept
    {
        runJob (lane, std::numeric_limits<juce::int64>::max());
    }

    void runUnits (const Lane& lane, size_t first, size_t end) noexcept
    {
        const auto n = (size_t) points();
        auto* slotRe = historyRe.data() + (size_t) newestSlot * n;
        auto* slotIm = historyIm.data() + (size_t) newestSlot * n;
        auto* accRe = resultRe[(size_t) jobResult].data();
        auto* accIm = resultIm[(size_t) jobResult].data();

        switch (phase)
        {
            case copy:
            {
                // In runs up to the ring's end; units of 16 samples never straddle it,
                // its size and the start being multiples of 16.
                const auto ringSize = (size_t) lane.ringMask + 1;

                for (auto point = 16 * first; point < 16 * end;)
                {
                    const auto ringIndex = (size_t) ((jobEnd - (juce::int64) n + (juce::int64) point) & lane.ringMask);
                    const auto count = std::min (16 * end - point, ringSize - ringIndex);
                    copyFloats (slotRe + point, lane.ringA.data() + ringIndex, (int) count);
                    copyFloats (slotIm + point, lane.ringB.data() + ringIndex, (int) count);
                    point += count;
                }

                break;
            }

            case forward:
                fft->forwardUnits (slotRe, slotIm, (size_t) phaseIndex, first, end);
                break;

            case products:
            {
                auto slot = newestSlot + phaseIndex;

                if (slot >= numParts)
                    slot -= numParts;

                const auto offset = 16 * first;
                const auto count = (int) (16 * (end - first));
                const auto* xRe = historyRe.data() + (size_t) slot * n + offset;
                const auto* xIm = historyIm.data() + (size_t) slot * n + offset;
                const auto* hRe = partsRe.data() + (size_t) phaseIndex * n + offset;
                const auto* hIm = partsIm.data() + (size_t) phaseIndex * n + offset;

                if (phaseIndex == 0)
                    multiply (accRe + offset, accIm + offset, xRe, xIm, hRe, hIm, count);
                else
                    multiplyAccumulate (accRe + offset, accIm + offset, xRe, xIm, hRe, hIm, count);

                break;
            }

            case inverse:
                fft->inverseUnits (accRe, accIm, (size_t) phaseIndex, first, end);
                break;

            case finished:
                break;
        }
    }

    /** End of a block whose input ends at `inputEnd`. */
    void endOfBlock (const Lane& lane, juce::int64 inputEnd) noexcept
    {
        if (spread)
        {
            // The job of the block before is due now; the one of this block runs during
            // the next one.
            if (jobRunning)
                finishJob (lane);

            heard = jobResult;
            newestSlot = newestSlot == 0 ? numParts - 1 : newestSlot - 1;
            launch (inputEnd);
        }
        else
        {
            newestSlot = newestSlot == 0 ? numParts - 1 : newestSlot - 1;
            launch (inputEnd);
            finishJob (lane);
            heard = jobResult;
        }
    }
};

void ConvolutionEngine::Lane::reset() noexcept
{
    std::fill (headA.begin(), headA.end(), 0.0f);
    std::fill (headB.begin(), headB.end(), 0.0f);
    std::fill (ringA.begin(), ringA.end(), 0.0f);
    std::fill (ringB.begin(), ringB.end(), 0.0f);
    headPosition = 0;
    written = 0;

    for (auto& level : levels)
        level.reset();
}

//==============================================================================
ConvolutionEngine::ConvolutionEngine (const juce::AudioBuffer<float>& response)
    : ConvolutionEngine (response, Partitioning {})
{
}

ConvolutionEngine::ConvolutionEngine (const juce::AudioBuffer<float>& response, Partitioning p)
    : partitioning (p)
{
    partitioning.headSize = nextPowerOfTwoAtLeast (partitioning.headSize, 16);
    partitioning.growth = nextPowerOfTwoAtLeast (partitioning.growth, 2);
    partitioning.maxLastLevelParts = juce::jmax (1, partitioning.maxLastLevelParts);
    partitioning.maxPartitionSize = juce::jmax (partitioning.headSize, partitioning.maxPartitionSize);

    // A level that spreads its work starts at twice its size: the head must then still
    // be short of the first level's start, so the first level never spreads.
    partitioning.minSpreadSize = juce::jmax (2 * partitioning.headSize, partitioning.minSpreadSize);

    // An empty response would leave nothing to convolve with; a unit impulse keeps the
    // signal flowing, as an unloaded convolution does.
    juce::AudioBuffer<float> unit (1, 1);
    unit.setSample (0, 0, 1.0f);
    const auto& source = (response.getNumChannels() == 0 || response.getNumSamples() == 0) ? unit : response;

    responseLength = source.getNumSamples();
    numResponseChannels = source.getNumChannels() >= 2 && ! channelsAreIdentical (source) ? 2 : 1;

    const auto headSize = partitioning.headSize;

    // Level i: partitions of headSize · growth^i, from `start` to the next level's start
    // (the last one to the end). A level starts where the one before ends, which is
    // where it may start: at its own size, or twice its size when it spreads.
    struct Span { int blockSize, numParts, start; bool spread; };
    std::vector<Span> spans;

    for (int size = headSize, covered = headSize; covered < responseLength; size *= partitioning.growth)
    {
        const auto spread = size >= partitioning.minSpreadSize;
        const auto partsToEnd = (responseLength - covered + size - 1) / size;
        const auto next = size * partitioning.growth;

        if (partsToEnd <= partitioning.maxLastLevelParts || next > partitioning.maxPartitionSize)
        {
            spans.push_back ({ size, partsToEnd, covered, spread });
            break;
        }

        const auto nextStart = juce::jmax (next >= partitioning.minSpreadSize ? 2 * next : next, covered + size);
        const auto parts = (nextStart - covered + size - 1) / size;
        spans.push_back ({ size, parts, covered, spread });
        covered += parts * size;
    }

    auto largest = headSize;

    for (const auto& span : spans)
    {
        ffts.push_back (std::make_unique<SplitComplexFFT> (juce::roundToInt (std::log2 (2 * span.blockSize))));
        largest = juce::jmax (largest, span.blockSize);
    }

    levelStarts.clear();

    for (const auto& span : spans)
        levelStarts.push_back (span.start);

    // The ring holds the two blocks a job reads and the block that arrives meanwhile.
    const auto ringSize = (size_t) juce::nextPowerOfTwo (3 * largest);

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
        lane->ringA.assign (ringSize, 0.0f);
        lane->ringB.assign (ringSize, 0.0f);
        lane->ringMask = (juce::int64) ringSize - 1;

        for (size_t i = 0; i < spans.size(); ++i)
        {
            Level level;
            level.blockSize = spans[i].blockSize;
            level.numParts = spans[i].numParts;
            level.spread = spans[i].spread;
            level.fft = ffts[i].get();

            const auto b = level.blockSize;
            const auto n = static_cast<size_t> (2 * b);
            const auto parts = static_cast<size_t> (level.numParts);
            const auto first = spans[i].start;
            const auto end = i + 1 < spans.size() ? spans[i + 1].start : responseLength;
            const auto scale = 1.0f / static_cast<float> (n);

            level.partsRe.assign (parts * n, 0.0f);
            level.partsIm.assign (parts * n, 0.0f);

            for (int q = 0; q < level.numParts; ++q)
            {
                auto* re = level.partsRe.data() + static_cast<size_t> (q) * n;
                auto* im = level.partsIm.data() + static_cast<size_t> (q) * n;
                const auto partStart = first + q * b;

                for (int t = 0; t < b && partStart + t < end; ++t)
                    re[t] = tap (channel, partStart + t) * scale;

                level.fft->forward (re, im);
            }

            level.historyRe.assign (parts * n, 0.0f);
            level.historyIm.assign (parts * n, 0.0f);

            for (int r = 0; r < 2; ++r)
            {
                level.resultRe[(size_t) r].assign (n, 0.0f);
                level.resultIm[(size_t) r].assign (n, 0.0f);
            }

            level.computeTotalWeight();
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

std::vector<int> ConvolutionEngine::getLevelStarts() const
{
    return levelStarts;
}

void ConvolutionEngine::reset() noexcept
{
    for (auto& lane : lanes)
        lane->reset();
}

void ConvolutionEngine::advanceLevel (Lane& lane, Level& level, int numSamples) noexcept
{
    level.position += numSamples;

    if (level.position == level.blockSize)
    {
        level.position = 0;
        level.endOfBlock (lane, lane.written);
    }
    else if (level.jobRunning)
    {
        // The share of the job that this much of the block has paid for.
        level.runJob (lane, (level.totalWeight * level.position + level.blockSize - 1) / level.blockSize);
    }
}

void ConvolutionEngine::processChunk (Lane& lane, const float* inA, const float* inB, float* outA, float* outB, int numSamples) noexcept
{
    const auto headSize = partitioning.headSize;
    const auto p0 = lane.headPosition;

    // Take the input first: input and output may be the same memory. A chunk never
    // crosses a head block, nor therefore the ring's end.
    copyFloats (lane.headA.data() + headSize + p0, inA, numSamples);
    copyFloats (lane.headB.data() + headSize + p0, inB, numSamples);

    const auto ringIndex = (size_t) (lane.written & lane.ringMask);
    copyFloats (lane.ringA.data() + ringIndex, inA, numSamples);
    copyFloats (lane.ringB.data() + ringIndex, inB, numSamples);
    lane.written += numSamples;

    directHead (lane.headTaps.data(), headSize, lane.headA.data() + p0 + 1, lane.headB.data() + p0 + 1, outA, outB, numSamples);

    for (auto& level : lane.levels)
    {
        const auto offset = (size_t) (level.blockSize + level.position);
        juce::FloatVectorOperations::add (outA, level.resultRe[(size_t) level.heard].data() + offset, numSamples);
        juce::FloatVectorOperations::add (outB, level.resultIm[(size_t) level.heard].data() + offset, numSamples);
    }

    lane.headPosition += numSamples;

    if (lane.headPosition == headSize)
    {
        copyFloats (lane.headA.data(), lane.headA.data() + headSize, headSize);
        copyFloats (lane.headB.data(), lane.headB.data() + headSize, headSize);
        lane.headPosition = 0;
    }

    for (auto& level : lane.levels)
        advanceLevel (lane, level, numSamples);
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
