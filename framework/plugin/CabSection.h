#pragma once

#include <framework/plugin/ConvolutionEngine.h>

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace BA
{
class CabSectionLoader;

/** The loudspeaker cabinet at the end of the amplifier: a zero-latency convolution with
    the product's built-in cabinet response, or with a unit impulse at a fixed level
    ("Bypass"), so that switching the cabinet off keeps a comparable level and the same
    processing path.

    The two load operations may be called from any thread, the audio thread included,
    and before the first prepare: they only record which response is wanted. Prepare
    builds the wanted response at once, so it plays from the first sample after it.
    Later requests are built by a background thread shared by every section, which
    hands the finished engine to the audio thread through an atomic pointer; the audio
    thread cross-fades from the old response to the new one over 50 ms and gives the
    old engine back to the background thread to be freed. Nothing on the audio side
    allocates, locks or waits, except in non-realtime (offline) processing, where the
    audio thread builds a requested response itself at the start of its next block: the
    change then lands on a sample that does not depend on how fast anything ran, and
    two renders are the same to the bit.

    The built-in response sounds the same at every rate: the length limit is a duration
    (irBaseLength samples at irBaseRate), and the response is normalised at the file's
    own rate and keeps its level through resampling.
*/
class CabSection : public juce::dsp::ProcessorBase
{
public:
    /** cabinetLevelDb sets the level of the unit impulse (0 at or below -100 dB).
        The WAV data is the product's built-in response; it must outlive the section. */
    explicit CabSection (float cabinetLevelDb = -15.0f,
                         const void* impulseResponseWav = nullptr,
                         size_t impulseResponseWavSize = 0);
    ~CabSection() override;

    /** Sets the processing rate and the length limit of the built-in response. Any
        response requested before is rebuilt for the new rate right away. Rates that are
        not positive and finite are ignored. */
    void prepare (const juce::dsp::ProcessSpec& spec) override;

    /** Convolves the block in place (mono: its one channel; stereo: both channels).
        A bypassed context passes the input through. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override;
    void process (const juce::dsp::ProcessContextNonReplacing<float>& context);

    /** Clears the signal history and ends a running cross-fade. */
    void reset() override;

    /** Requests the built-in cabinet response (built by the next prepare when it comes
        before the first one). */
    void loadImpulseResponse() noexcept;

    /** Requests the unit impulse at the cabinet level (built by the next prepare when it
        comes before the first one). */
    void loadUnitImpulse() noexcept;

    /** Audio thread: whether the host renders offline (see the class comment). The owner
        passes its processor's isNonRealtime() before each block. */
    void setNonRealtime (bool isNonRealtime) noexcept  { nonRealtime = isNonRealtime; }

    double getSampleRate() const noexcept { return sampleRate.load(); }

    /** Audio thread: the length of the response in use (0 while none is), and whether
        a cross-fade to a newly loaded response is running. */
    int getActiveResponseLength() const noexcept { return currentEngine != nullptr ? currentEngine->getResponseLength() : 0; }
    bool isCrossFading() const noexcept { return fading; }

    int getIrLength() const noexcept { return irLength; }
    float getGain() const noexcept { return gain; }

    /** The built-in response as the convolution uses it: the first lengthLimit ÷
        sampleRate seconds of the file, normalised at the file's rate (to a response
        energy of 1/64, as juce::dsp::Convolution normalises), then resampled to
        sampleRate with its level kept (each sample scaled by the file's rate over
        sampleRate), so that it sounds the same at every rate. Empty when the data is
        not a readable audio file. */
    static juce::AudioBuffer<float> makeCabinetResponse (const void* wavData, size_t wavSize, int lengthLimit, double sampleRate);

    /** Two channels of 128 samples, zero except sample 0 of each channel = gain. */
    static juce::AudioBuffer<float> makeUnitImpulseResponse (float gain);

    static constexpr int irBaseLength = 4096;
    static constexpr float irBaseRate = 44100.0f;

private:
    friend class CabSectionLoader;

    enum class Response
    {
        none,
        unitImpulse,
        cabinet
    };

    void serviceLoads();
    void serviceLoadsOnThisThread() noexcept;
    bool hasLoaderWork() const noexcept;
    std::unique_ptr<ConvolutionEngine> buildEngine (Response, double rate) const;
    void processBlock (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept;
    void takeNewEngine() noexcept;
    bool skipWhileBypassed (bool isBypassed) noexcept;
    void retire (ConvolutionEngine*) noexcept;
    void handBackRetired() noexcept;

    std::atomic<double> sampleRate { 0.0 };
    int irLength = irBaseLength;
    const float gain;
    const void* const wavData;
    const size_t wavSize;

    // What the owner asked for, and what was built last (written under the loader lock;
    // atomic because the audio thread looks at it in offline processing).
    std::atomic<Response> wantedResponse { Response::none };
    std::atomic<Response> builtResponse { Response::none };

    // Hand-over between the loader and the audio thread.
    std::atomic<ConvolutionEngine*> pendingEngine { nullptr };
    std::atomic<ConvolutionEngine*> retiredEngine { nullptr };

    // Audio thread only.
    ConvolutionEngine* currentEngine = nullptr;
    ConvolutionEngine* previousEngine = nullptr; // fading out; null while fading from the dry signal
    std::array<ConvolutionEngine*, 4> retiring {};
    int fadeLength = 1;
    int fadePosition = 0;
    bool fading = false;
    bool bypassed = false;
    bool nonRealtime = false;

    static constexpr int workBlockSize = 256;
    juce::AudioBuffer<float> dryBlock, previousBlock; // the work block: 2 channels × workBlockSize

    juce::SharedResourcePointer<CabSectionLoader> loader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabSection)
};
} // namespace BA
