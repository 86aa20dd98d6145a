#pragma once

#include <framework/Platform.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace BA::Skerry
{
/** A ring of mono samples between one producer (the audio thread) and one consumer (the
    detector thread), without locks: only the producer moves the write index and only the
    consumer the read index, and one slot always stays empty so that full and empty differ.

    A block that does not fit is dropped whole, so unread audio is never overwritten and
    the consumer never sees a block cut in two.
*/
class SampleRing
{
public:
    /** Allocates and empties the ring. Not while either side uses it. */
    void setSize (int newSize);
    int getSize() const noexcept  { return size; }

    /** Producer: stores channel 0 with channels 1 .. numChannels − 1 added onto the same
        positions (a stereo input is kept as left + right). A sum that is not a finite
        number is stored as 0. When the block does not fit with one slot to spare, nothing
        is stored and false is returned. */
    bool write (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Either side: how many samples wait to be read. */
    int getNumReady() const noexcept;

    /** Consumer: moves the oldest numSamples into destination; false, taking nothing,
        when fewer are ready. */
    bool read (float* destination, int numSamples) noexcept;

private:
    juce::HeapBlock<float> data;
    int size = 0;
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };
};

//==============================================================================
/** The analysis of one window: resampling to the analysis rate and one step of the lag
    sweep of the YIN method (difference function, cumulative-mean normalisation, absolute
    threshold, parabolic refinement).

    A window of the host rate is resampled to resampledLength samples; the difference
    function sums halfLength products per lag, and one window advances the sweep by at
    most resampledLength ÷ stepDivisor lags. The sweep state (lag, running sum, the last
    three raw and normalised values) carries over from one window to the next when a
    sweep needs more lags than one step allows.

    A sweep ends at the first minimum below stopThreshold, or after the longest lag whose
    frequency could still be published (a lag that can only give less than
    minimumFrequency is not worth scanning: it would only delay the next sweep). Either
    way the best minimum of the step is published when it is below acceptThreshold and
    its frequency above minimumFrequency, and the next window starts a new sweep. So a
    clean tone is read at its period, never at a multiple of it, and every window gives
    a reading.

    One thread at a time; analyse never allocates.
*/
class YinScan
{
public:
    static constexpr int resampledLength = 8192;
    static constexpr int halfLength = resampledLength / 2;
    static constexpr int stepDivisor = 8;
    static constexpr int lagsPerStep = resampledLength / stepDivisor;
    static constexpr float acceptThreshold = 0.2f;
    static constexpr float stopThreshold = 0.1f;
    static constexpr float minimumFrequency = 27.0f;

    /** Host samples per window: the rate ratio in single precision, times
        resampledLength, to the next integer upwards (0 without a positive rate). */
    static int windowLength (double hostRate, double analysisRate) noexcept;

    /** Allocates for the rates and starts a new sweep. */
    void prepare (double hostRate, double analysisRate);

    int getWindowLength() const noexcept  { return windowSize; }
    double getAnalysisRate() const noexcept  { return analysisRate; }

    /** The longest lag a sweep scans. */
    int getLastLag() const noexcept  { return lastLag; }

    /** Analyses a window of getWindowLength() samples and returns the frequency found,
        or 0 when this window publishes nothing. */
    float analyse (const float* samples) noexcept;

    /** Forgets the sweep in progress and its best minimum; the next window starts at
        lag 1. */
    void restartSweep() noexcept;

    /** The resampled window of the last analyse call. */
    const float* getResampled() const noexcept  { return resampled.getReadPointer (0); }

private:
    void clearSweep() noexcept;
    void resample (const float* samples) noexcept;
    float scanStep() noexcept;
    float difference (int lag) const noexcept;

    double hostRate = 0.0, analysisRate = 22050.0;
    int windowSize = 0, lastLag = 0;

    juce::AudioBuffer<float> window, resampled;
    std::unique_ptr<juce::MemoryAudioSource> source;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;

    // The sweep: lag, the last three raw and normalised values (oldest first), the
    // running sum of the raw values, and the best minimum of the current step.
    int lag = 1;
    float raw[3] {}, normalised[3] {};
    double runningSum = 0.0;
    float best = 1.0f, bestLag = 0.0f;
};
} // namespace BA::Skerry

//==============================================================================
/** The pitch detector: a thread, "FeqEstimator", that estimates the fundamental
    frequency of what the audio thread pushes.

    The audio thread stores each block in a lock-free ring and wakes the thread once a
    whole window is waiting; the thread takes non-overlapping windows, analyses each (see
    BA::Skerry::YinScan) and publishes what it finds as the raw frequency. The audio
    thread moves a linear smoother towards the last raw frequency by one step per sample
    and publishes its value as the smoothed frequency. Both are atomics the editor reads.

    The audio side never locks, allocates or waits: a wake-up is one atomic exchange, and
    a system call that does not block only when the thread sleeps (once per window).
*/
class Yin : public juce::Thread
{
public:
    static constexpr float initialReading = 50.0f;
    static constexpr float smootherStart = 27.0f;

    Yin();
    ~Yin() override;

    /** Message thread, while audio is stopped: stops the detector, sizes the ring (at
        least ringSize, and room for two windows and two blocks), the window and the
        resampler for the rates, and starts the detector again on a new sweep. Nothing is
        freed or resized while the detector runs. Published values are kept. Without a
        positive host rate the detector stays stopped. */
    void prepare (int ringSize, double hostRate, double analysisRate, int maximumBlockSize = 0);

    /** Audio thread: channel 0, plus the other channels summed onto it, into the ring.
        A block that does not fit is dropped, and then the smoother does not move either.
        Otherwise the detector is woken when a window is ready, and the smoother advances
        by numSamples steps. */
    void push (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Audio thread (the owner's reset): the smoother glides over floor(hostRate ×
        seconds) samples from now on, and jumps to its target. */
    void resetSmoother (double seconds) noexcept;

    /** Any thread. 50 Hz until the first block; then the smoother (27 Hz until a pitch
        is found). */
    float getSmoothedFrequency() const noexcept  { return smoothedFrequency.load(); }

    /** Any thread: the last frequency the detector found (50 Hz before any). */
    float getRawFrequency() const noexcept  { return rawFrequency.load(); }

    int getWindowLength() const noexcept  { return windowLength; }
    int getRingSize() const noexcept  { return ring.getSize(); }

    /** Samples waiting for the detector. */
    int getPendingSamples() const noexcept  { return ring.getNumReady(); }

    /** Windows analysed since construction (each one's reading is published before it
        counts). */
    int getAnalysedWindowCount() const noexcept  { return analysedWindows.load(); }

    void run() override;

private:
    void stopDetector();

    BA::Skerry::SampleRing ring;
    BA::Skerry::YinScan scan;
    juce::HeapBlock<float> window;
    int windowLength = 0;
    double hostRate = 0.0;

    BA::Platform::WakeEvent wake;

    // The smoother belongs to the audio thread; the detector hands it a new target
    // through smootherTarget.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother { smootherStart };
    std::atomic<float> smootherTarget { smootherStart };

    std::atomic<float> smoothedFrequency { initialReading };
    std::atomic<float> rawFrequency { initialReading };
    std::atomic<int> analysedWindows { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Yin)
};
