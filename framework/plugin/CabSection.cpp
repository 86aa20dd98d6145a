#include <framework/plugin/CabSection.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <vector>

namespace BA
{
//==============================================================================
/** The background thread that builds the cabinet responses of every section.

    One thread for all sections serialises every build, so two loads of one section
    can never interleave; the lock below only guards the list of sections and the
    loader-side state of each, and is never taken on the audio thread. The audio side
    cannot wake a thread without a system call, so the loader polls.
*/
class CabSectionLoader : private juce::Thread
{
public:
    CabSectionLoader() : juce::Thread ("Cabinet loader")
    {
        startThread();
    }

    ~CabSectionLoader() override
    {
        stopThread (-1);
    }

    void add (CabSection& section)
    {
        const std::lock_guard<std::mutex> guard (lock);
        sections.push_back (&section);
    }

    void remove (CabSection& section)
    {
        const std::lock_guard<std::mutex> guard (lock);
        sections.erase (std::remove (sections.begin(), sections.end(), &section), sections.end());
    }

    std::mutex& getLock() noexcept { return lock; }

private:
    static constexpr int pollIntervalMs = 5;

    void run() override
    {
        while (! threadShouldExit())
        {
            {
                const std::lock_guard<std::mutex> guard (lock);

                for (auto* section : sections)
                    section->serviceLoads();
            }

            wait (pollIntervalMs);
        }
    }

    std::mutex lock;
    std::vector<CabSection*> sections;
};

//==============================================================================
namespace
{
// The same steps juce::dsp::Convolution takes with a response, so that the cabinet
// sounds as it would there.
juce::AudioBuffer<float> resampleResponse (const juce::AudioBuffer<float>& buffer, double sourceRate, double destinationRate)
{
    if (sourceRate == destinationRate)
        return buffer;

    const auto factorReading = sourceRate / destinationRate;

    juce::AudioBuffer<float> original (buffer);
    juce::MemoryAudioSource memorySource (original, false);
    juce::ResamplingAudioSource resamplingSource (&memorySource, false, buffer.getNumChannels());

    const auto finalSize = juce::roundToInt (juce::jmax (1.0, buffer.getNumSamples() / factorReading));
    resamplingSource.setResamplingRatio (factorReading);
    resamplingSource.prepareToPlay (finalSize, sourceRate);

    juce::AudioBuffer<float> result (buffer.getNumChannels(), finalSize);
    resamplingSource.getNextAudioBlock ({ &result, 0, result.getNumSamples() });
    return result;
}

void normaliseResponse (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    auto maxSumSquares = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        const auto sumSquares = std::accumulate (samples, samples + numSamples, 0.0f, [] (float sum, float s) { return sum + s * s; });
        maxSumSquares = juce::jmax (maxSumSquares, sumSquares);
    }

    const auto factor = maxSumSquares < 1.0e-8f ? 1.0f : 0.125f / std::sqrt (maxSumSquares);
    buffer.applyGain (factor);
}

bool isUsableRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0;
}
} // namespace

juce::AudioBuffer<float> CabSection::makeCabinetResponse (const void* data, size_t size, int lengthLimit, double rate)
{
    if (data == nullptr || size == 0 || ! isUsableRate (rate))
        return {};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || ! isUsableRate (reader->sampleRate))
        return {};

    // The limit is a duration: as many samples of the file as it takes at the file's rate.
    const auto fileRate = reader->sampleRate;
    const auto fileLength = reader->lengthInSamples;
    const auto limitInFile = static_cast<juce::int64> (std::llround (static_cast<double> (lengthLimit) * fileRate / rate));
    const auto length = lengthLimit <= 0 ? fileLength : juce::jlimit (static_cast<juce::int64> (1), fileLength, limitInFile);

    // At most 2^24 samples: anything longer is no cabinet and would only eat memory.
    if (length > (1 << 24))
        return {};

    // A one-channel response serves both channels; a second channel, when present, the right.
    juce::AudioBuffer<float> response (juce::jlimit (1, 2, static_cast<int> (reader->numChannels)), static_cast<int> (length));

    if (! reader->read (response.getArrayOfWritePointers(), response.getNumChannels(), 0, response.getNumSamples()))
        return {};

    // Normalised where its samples are the file's, then resampled: a response with k
    // times as many samples per second sums k times as many of them, so each sample
    // shrinks by the same factor and the gain at every frequency stays where it was.
    normaliseResponse (response);
    auto resampled = resampleResponse (response, fileRate, rate);
    resampled.applyGain (static_cast<float> (fileRate / rate));
    return resampled;
}

juce::AudioBuffer<float> CabSection::makeUnitImpulseResponse (float level)
{
    juce::AudioBuffer<float> response (2, 128);
    response.clear();
    response.setSample (0, 0, level);
    response.setSample (1, 0, level);
    return response;
}

//==============================================================================
CabSection::CabSection (float cabinetLevelDb, const void* impulseResponseWav, size_t impulseResponseWavSize)
    : gain (cabinetLevelDb <= -100.0f ? 0.0f : std::pow (10.0f, cabinetLevelDb * 0.05f)),
      wavData (impulseResponseWav),
      wavSize (impulseResponseWavSize),
      dryBlock (2, workBlockSize),
      previousBlock (2, workBlockSize)
{
    dryBlock.clear();
    previousBlock.clear();
    loader->add (*this);
}

CabSection::~CabSection()
{
    loader->remove (*this);

    delete pendingEngine.exchange (nullptr);
    delete retiredEngine.exchange (nullptr);
    delete currentEngine;
    delete previousEngine;

    for (auto* engine : retiring)
        delete engine;
}

std::unique_ptr<ConvolutionEngine> CabSection::buildEngine (Response response, double rate) const
{
    if (response == Response::unitImpulse)
        return std::make_unique<ConvolutionEngine> (makeUnitImpulseResponse (gain));

    if (response == Response::cabinet)
    {
        const auto buffer = makeCabinetResponse (wavData, wavSize, irLength, rate);

        if (buffer.getNumSamples() > 0)
            return std::make_unique<ConvolutionEngine> (buffer);
    }

    return {};
}

void CabSection::prepare (const juce::dsp::ProcessSpec& spec)
{
    if (! isUsableRate (spec.sampleRate))
        return;

    // The host does not process while it prepares, so the audio-side members are ours.
    const std::lock_guard<std::mutex> guard (loader->getLock());

    delete pendingEngine.exchange (nullptr);
    delete retiredEngine.exchange (nullptr);
    delete currentEngine;
    delete previousEngine;
    currentEngine = previousEngine = nullptr;

    for (auto*& engine : retiring)
    {
        delete engine;
        engine = nullptr;
    }

    const auto rate = spec.sampleRate;
    irLength = juce::roundToInt (static_cast<double> (static_cast<float> (irBaseLength) / irBaseRate) * rate);
    fadeLength = juce::jmax (1, static_cast<int> (std::floor (0.05 * rate)));
    fading = false;
    fadePosition = 0;

    // Like a convolution that is prepared again, keep the chosen response, now at the new rate.
    builtResponse = wantedResponse.load();
    currentEngine = buildEngine (builtResponse.load(), rate).release();
    sampleRate.store (rate);
}

void CabSection::reset()
{
    if (currentEngine != nullptr)
        currentEngine->reset();

    if (fading)
    {
        fading = false;
        retire (previousEngine);
        previousEngine = nullptr;
    }

    dryBlock.clear();
    previousBlock.clear();
}

void CabSection::loadImpulseResponse() noexcept
{
    wantedResponse.store (Response::cabinet);
}

void CabSection::loadUnitImpulse() noexcept
{
    wantedResponse.store (Response::unitImpulse);
}

bool CabSection::hasLoaderWork() const noexcept
{
    if (wantedResponse.load() != builtResponse.load() || retiredEngine.load() != nullptr)
        return true;

    for (auto* engine : retiring)
        if (engine != nullptr)
            return true;

    return false;
}

void CabSection::serviceLoadsOnThisThread() noexcept
{
    // Offline only: a host that renders faster than real time accepts that the audio
    // thread allocates and waits for the loader lock here.
    const std::lock_guard<std::mutex> guard (loader->getLock());

    for (auto*& engine : retiring)
    {
        delete engine;
        engine = nullptr;
    }

    serviceLoads();
}

void CabSection::serviceLoads()
{
    delete retiredEngine.exchange (nullptr);

    const auto rate = sampleRate.load();
    const auto wanted = wantedResponse.load();

    if (rate <= 0.0 || wanted == builtResponse)
        return;

    // Marked built only once the engine is handed over: until then an offline audio
    // thread sees the work still owed and waits for the lock, so the new response starts
    // on the block that asked for it however long the build takes. A response that
    // cannot be built (unreadable data) leaves the current one playing.
    if (auto engine = buildEngine (wanted, rate))
        delete pendingEngine.exchange (engine.release());

    builtResponse = wanted;
}

//==============================================================================
void CabSection::retire (ConvolutionEngine* engine) noexcept
{
    if (engine == nullptr)
        return;

    for (auto*& slot : retiring)
    {
        if (slot == nullptr)
        {
            slot = engine;
            break;
        }
    }

    handBackRetired();
}

void CabSection::handBackRetired() noexcept
{
    for (auto*& slot : retiring)
    {
        if (slot == nullptr)
            continue;

        ConvolutionEngine* expected = nullptr;

        if (! retiredEngine.compare_exchange_strong (expected, slot))
            return;

        slot = nullptr;
    }
}

void CabSection::takeNewEngine() noexcept
{
    handBackRetired();

    if (fading)
        return;

    // Only with nothing waiting to be freed, so that retiring can never overflow.
    for (auto* slot : retiring)
        if (slot != nullptr)
            return;

    if (auto* next = pendingEngine.exchange (nullptr))
    {
        previousEngine = currentEngine;
        currentEngine = next;
        fading = true;
        fadePosition = 0;
    }
}

void CabSection::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    if (skipWhileBypassed (context.isBypassed))
        return;

    processBlock (context.getInputBlock(), context.getOutputBlock());
}

void CabSection::process (const juce::dsp::ProcessContextNonReplacing<float>& context)
{
    auto output = context.getOutputBlock();

    if (skipWhileBypassed (context.isBypassed))
    {
        output.copyFrom (context.getInputBlock());
        return;
    }

    processBlock (context.getInputBlock(), output);
}

bool CabSection::skipWhileBypassed (bool isBypassed) noexcept
{
    // Forget the history on the way into bypass, so that the way out does not replay
    // the tail of what was playing before.
    if (isBypassed && ! bypassed)
        reset();

    bypassed = isBypassed;
    return isBypassed;
}

void CabSection::processBlock (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto numChannels = juce::jmin (input.getNumChannels(), output.getNumChannels());
    const auto numSamples = juce::jmin (input.getNumSamples(), output.getNumSamples());

    if (numChannels == 0 || numSamples == 0)
        return;

    const auto copyThrough = [&] (size_t start, size_t n)
    {
        for (size_t c = 0; c < numChannels; ++c)
            if (output.getChannelPointer (c) + start != input.getChannelPointer (c) + start)
                juce::FloatVectorOperations::copy (output.getChannelPointer (c) + start, input.getChannelPointer (c) + start, static_cast<int> (n));
    };

    if (sampleRate.load() <= 0.0)
    {
        copyThrough (0, numSamples);
        return;
    }

    if (nonRealtime && hasLoaderWork())
        serviceLoadsOnThisThread();

    takeNewEngine();

    const auto numUsed = static_cast<int> (juce::jmin (numChannels, size_t { 2 }));

    for (size_t start = 0; start < numSamples;)
    {
        const auto n = static_cast<int> (juce::jmin (numSamples - start, static_cast<size_t> (workBlockSize)));
        const float* in[2] {};
        float* out[2] {};

        for (int c = 0; c < numUsed; ++c)
        {
            in[c] = input.getChannelPointer (static_cast<size_t> (c)) + start;
            out[c] = output.getChannelPointer (static_cast<size_t> (c)) + start;
        }

        if (! fading)
        {
            if (currentEngine != nullptr)
                currentEngine->process (in, out, numUsed, n);
            else
                copyThrough (start, static_cast<size_t> (n));
        }
        else
        {
            // The output may be the input: keep the dry signal for both engines.
            float* dry[2] {};
            float* old[2] {};

            for (int c = 0; c < numUsed; ++c)
            {
                dry[c] = dryBlock.getWritePointer (c);
                old[c] = previousBlock.getWritePointer (c);
                juce::FloatVectorOperations::copy (dry[c], in[c], n);
            }

            if (previousEngine != nullptr)
                previousEngine->process (dry, old, numUsed, n);
            else
                for (int c = 0; c < numUsed; ++c)
                    juce::FloatVectorOperations::copy (old[c], dry[c], n);

            if (currentEngine != nullptr)
                currentEngine->process (dry, out, numUsed, n);
            else
                for (int c = 0; c < numUsed; ++c)
                    juce::FloatVectorOperations::copy (out[c], dry[c], n);

            // The old response fades from 1 to 0 in fadeLength steps, reaching 0 on the last.
            const auto step = 1.0f / static_cast<float> (fadeLength);

            for (int i = 0; i < n; ++i)
            {
                ++fadePosition;
                const auto oldWeight = fadePosition >= fadeLength ? 0.0f : 1.0f - static_cast<float> (fadePosition) * step;

                for (int c = 0; c < numUsed; ++c)
                    out[c][i] = out[c][i] * (1.0f - oldWeight) + old[c][i] * oldWeight;
            }

            if (fadePosition >= fadeLength)
            {
                fading = false;
                retire (previousEngine);
                previousEngine = nullptr;
            }
        }

        start += static_cast<size_t> (n);
    }

    // Channels beyond the second get the first, as the convolution does.
    for (size_t c = 2; c < numChannels; ++c)
        output.getSingleChannelBlock (c).copyFrom (output.getSingleChannelBlock (0));
}
} // namespace BA
