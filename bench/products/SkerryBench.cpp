// The pitch detector at 48 kHz stereo (and the detector at 44.1 and 96 kHz), with the
// detector thread keeping up, so that no block is dropped and every window is analysed:
//
//   Skerry/audio/<block>      the audio thread: xRealtime (audio seconds per CPU second),
//                             pctCore, ns_per_block
//   Skerry/detector/<rate>    the "FeqEstimator" thread while plucked notes play: pctCore
//                             (percent of one core in real time), ms_per_window
//   Skerry/onset/<before>     from a new note's onset (after another note, or after
//                             silence) to its first reading within 1 cent, in milliseconds
//                             of audio: the raw reading (rawMean, rawMax) and the smoothed
//                             one (smoothedMean, smoothedMax)
//
// Run: ba_bench --benchmark_filter='^Skerry/' --benchmark_counters_tabular=true
#include "ProductBenchSupport.h"

#include <SkerryAudioProcessor.h>

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <numeric>
#include <thread>

namespace
{
/** CPU time of another thread (the detector's), by its clock. */
double cpuSeconds (clockid_t clock)
{
    timespec time {};
    clock_gettime (clock, &time);
    return (double) time.tv_sec + (double) time.tv_nsec * 1.0e-9;
}

clockid_t clockOfThread (const juce::Thread& thread)
{
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid ((pthread_t) thread.getThreadId(), &clock);
    return clock;
}

/** Six seconds of a plucked note, computed once per note and rate. */
const std::vector<float>& pluckedNote (double frequency, double rate)
{
    static std::map<std::pair<double, double>, std::vector<float>> notes;
    auto& samples = notes[{ frequency, rate }];

    if (samples.empty())
        samples = BA::Bench::pluckedNote (frequency, rate, 6.0);

    return samples;
}

constexpr double guitarNotes[] { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 164.81, 220.0, 293.66, 392.0, 493.88, 659.26 };

/** A prepared processor fed blocks of successive notes, never faster than its detector. */
class Player
{
public:
    Player (double rateToUse, int blockSizeToUse) : rate (rateToUse), blockSize (blockSizeToUse), buffer (2, blockSizeToUse)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    const Yin& detector() const { return processor.getDetector(); }

    void startNote (double frequency)
    {
        note = &pluckedNote (frequency, rate);
        position = 0;
    }

    /** One block of the current note (silence after its six seconds). */
    void play()
    {
        const auto available = (int) juce::jlimit ((size_t) 0, (size_t) blockSize, note->size() - juce::jmin (position, note->size()));

        for (int c = 0; c < 2; ++c)
        {
            buffer.clear (c, available, blockSize - available);
            if (available > 0)
                buffer.copyFrom (c, 0, note->data() + position, available);
        }

        position += (size_t) blockSize;
        processor.processBlock (buffer, midi);
        fed += blockSize;
    }

    bool windowWaits() const { return detector().getPendingSamples() >= detector().getWindowLength(); }

    /** Until every complete window is analysed (sleeping, so it costs no CPU time). */
    void waitForDetector() const
    {
        const auto windows = (int) (fed / detector().getWindowLength());

        while (detector().getAnalysedWindowCount() < windows)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    double rate;
    int blockSize;
    juce::int64 fed = 0;

private:
    SkerryAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    const std::vector<float>* note = &pluckedNote (110.0, 48000.0);
    size_t position = 0;
};

//==============================================================================
void audioThread (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    Player player (48000.0, blockSize);
    size_t noteIndex = 0;
    juce::int64 blocks = 0;
    auto cpu = 0.0;

    for (auto _ : state)
    {
        // One iteration: the blocks up to the next complete window, then (not timed)
        // the detector's turn.
        if (blocks % (int) (0.375 * player.rate / blockSize) == 0)
            player.startNote (guitarNotes[noteIndex++ % std::size (guitarNotes)]);

        const auto start = BA::Bench::threadCpuSeconds();
        auto done = 0;

        do
        {
            player.play();
            ++done;
        } while (! player.windowWaits());

        const auto seconds = BA::Bench::threadCpuSeconds() - start;
        state.SetIterationTime (seconds);
        cpu += seconds;
        blocks += done;

        player.waitForDetector();
    }

    const auto audioSeconds = (double) blocks * blockSize / player.rate;

    if (cpu > 0.0)
    {
        state.counters["xRealtime"] = audioSeconds / cpu;
        state.counters["pctCore"] = 100.0 * cpu / audioSeconds;
        state.counters["ns_per_block"] = 1.0e9 * cpu / (double) blocks;
    }
}

void detectorThread (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    Player player (rate, 256);
    const auto clock = clockOfThread (player.detector());
    const auto noteLength = (int) (0.75 * rate / player.blockSize);
    auto audioSeconds = 0.0, cpu = 0.0;
    size_t noteIndex = 0;
    int windows = 0;

    for (auto _ : state)
    {
        // One iteration: one window of notes, each 0.75 s long.
        const auto start = cpuSeconds (clock);

        do
        {
            if ((player.fed / player.blockSize) % noteLength == 0)
                player.startNote (guitarNotes[noteIndex++ % std::size (guitarNotes)]);

            player.play();
        } while (! player.windowWaits());

        player.waitForDetector();
        const auto seconds = cpuSeconds (clock) - start;
        state.SetIterationTime (seconds);
        cpu += seconds;
        ++windows;
    }

    audioSeconds = (double) player.fed / rate;

    if (audioSeconds > 0.0 && windows > 0)
    {
        state.counters["pctCore"] = 100.0 * cpu / audioSeconds;
        state.counters["ms_per_window"] = 1000.0 * cpu / windows;
    }
}

void onset (benchmark::State& state, bool afterSilence)
{
    constexpr auto rate = 48000.0;
    constexpr auto blockSize = 128;
    juce::Random random (23);
    std::vector<double> rawTimes, smoothedTimes;

    for (auto _ : state)
    {
        Player player (rate, blockSize);
        player.startNote (guitarNotes[0]);

        for (int i = 0; i < (int) (rate / blockSize); ++i)
        {
            player.play();
            player.waitForDetector();
        }

        for (int n = 1; n < 40; ++n)
        {
            const auto frequency = guitarNotes[(size_t) n % std::size (guitarNotes)];
            const auto within = [frequency] (float reading) { return std::abs (1200.0 * std::log2 (reading / frequency)) < 1.0; };

            // The note starts at an arbitrary point of a window, after the last one rang
            // for a while, or after up to a second and a half of silence.
            if (afterSilence)
                player.startNote (0.0);

            const auto ringOn = random.nextInt ((int) ((afterSilence ? 1.5 : 1.0) * rate / blockSize));
            for (int i = 0; i < ringOn; ++i)
            {
                player.play();
                player.waitForDetector();
            }

            player.startNote (frequency);
            const auto start = player.fed;
            auto rawAt = -1.0, smoothedAt = -1.0;

            while ((rawAt < 0.0 || smoothedAt < 0.0) && player.fed - start < (juce::int64) (10.0 * rate))
            {
                // Every reading is looked at as soon as the audio that gives it is in.
                player.play();
                player.waitForDetector();

                const auto elapsed = 1000.0 * (double) (player.fed - start) / rate;
                if (rawAt < 0.0 && within (player.detector().getRawFrequency()))
                    rawAt = elapsed;
                if (smoothedAt < 0.0 && within (player.detector().getSmoothedFrequency()))
                    smoothedAt = elapsed;
            }

            rawTimes.push_back (rawAt);
            smoothedTimes.push_back (smoothedAt);
        }
    }

    const auto mean = [] (const std::vector<double>& v) { return std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size(); };
    state.counters["rawMean_ms"] = mean (rawTimes);
    state.counters["rawMax_ms"] = *std::max_element (rawTimes.begin(), rawTimes.end());
    state.counters["smoothedMean_ms"] = mean (smoothedTimes);
    state.counters["smoothedMax_ms"] = *std::max_element (smoothedTimes.begin(), smoothedTimes.end());
}
} // namespace

BENCHMARK (audioThread)->Name ("Skerry/audio")->Arg (64)->Arg (128)->Arg (512)->UseManualTime();
BENCHMARK (detectorThread)->Name ("Skerry/detector")->Arg (44100)->Arg (48000)->Arg (96000)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (onset, afterANote, false)->Name ("Skerry/onset/afterANote")->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (onset, afterSilence, true)->Name ("Skerry/onset/afterSilence")->Iterations (1)->Unit (benchmark::kMillisecond);
