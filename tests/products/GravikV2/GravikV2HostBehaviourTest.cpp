// The amplifier as a host and its user meet it: offline renders, the first block after
// a prepare, the level at every sample rate, the DC at its output. Everything runs the
// whole processor (power ramp and cabinet included) through processBlock.

#include "GravikV2TestSupport.h"

#include <chrono>
#include <thread>

using namespace GravikV2Test;

namespace
{
const double allRates[] = { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };

/** A few plucked notes: decaying harmonics, peaks near −6 dBFS. */
juce::AudioBuffer<float> plucks (double sampleRate, double seconds)
{
    juce::AudioBuffer<float> signal (2, (int) std::lround (seconds * sampleRate));
    const double notes[] { 82.41, 146.83, 246.94, 196.0 };
    const auto spacing = (int) (0.4 * sampleRate);

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto note = notes[(size_t) (i / spacing) % std::size (notes)];
        const auto t = (double) (i % spacing) / sampleRate;
        auto v = 0.0;

        for (int h = 1; h <= 6; ++h)
            v += std::sin (2.0 * pi * note * h * t) * std::exp (-t * (1.0 + h)) / h;

        signal.setSample (0, i, (float) (0.4 * v));
        signal.setSample (1, i, (float) (0.4 * v));
    }

    return signal;
}

juce::AudioBuffer<float> sine (double sampleRate, double seconds, double frequency, double amplitude)
{
    juce::AudioBuffer<float> signal (2, (int) std::lround (seconds * sampleRate));

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto x = (float) (amplitude * std::sin (2.0 * pi * frequency * i / sampleRate));
        signal.setSample (0, i, x);
        signal.setSample (1, i, x);
    }

    return signal;
}

/** Runs the signal through the processor in host blocks; `beforeBlock (start)` runs on
    the same thread before each block, as automation read by a host would. */
juce::AudioBuffer<float> render (GravikV2Processor& p, const juce::AudioBuffer<float>& input, int blockSize,
                                 const std::function<void (int)>& beforeBlock = {})
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        if (beforeBlock)
            beforeBlock (start);

        const auto n = std::min (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        p.processBlock (block, midi);
    }

    return output;
}

std::unique_ptr<GravikV2Processor> makeOffline (double sampleRate, int blockSize)
{
    auto p = std::make_unique<GravikV2Processor>();
    p->setNonRealtime (true);
    p->setRateAndBufferSizeDetails (sampleRate, blockSize);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

double rmsDecibels (const juce::AudioBuffer<float>& b, int start, int length)
{
    return toDecibels (b.getRMSLevel (0, start, length));
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return i;

    return -1;
}
} // namespace

//==============================================================================
// Two offline renders of the same project, a cabinet change in the middle included,
// are the same to the bit: nothing depends on how fast a background thread was.
TEST (GravikV2HostBehaviour, TwoOfflineRendersAreBitIdentical)
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 512;
    const auto input = plucks (fs, 2.0);

    const auto renderProject = [&]
    {
        auto p = makeOffline (fs, blockSize);
        return render (*p, input, blockSize, [&] (int start)
        {
            if (start == 36 * blockSize)
                set (*p, "Cabinet", 0.0f);
            else if (start == 100 * blockSize)
                set (*p, "Cabinet", 1.0f);
        });
    };

    const auto first = renderProject();
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    const auto second = renderProject();

    EXPECT_EQ (firstDifference (first, second), -1) << "first sample that differs";
}

// The cabinet is in place from the first sample after a prepare: a host that starts at
// once hears what a host that waited a second before playing hears.
TEST (GravikV2HostBehaviour, TheChosenCabinetIsInPlaceForTheFirstSampleAfterPrepare)
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 256;
    const auto input = plucks (fs, 0.5);

    for (const auto cabinet : { 1.0f, 0.0f })
    {
        const auto renderAfter = [&] (int waitMilliseconds)
        {
            auto p = std::make_unique<GravikV2Processor>();
            set (*p, "Cabinet", cabinet);
            p->setRateAndBufferSizeDetails (fs, blockSize);
            p->prepareToPlay (fs, blockSize);
            std::this_thread::sleep_for (std::chrono::milliseconds (waitMilliseconds));
            return render (*p, input, blockSize);
        };

        const auto atOnce = renderAfter (0);
        const auto later = renderAfter (1000);

        EXPECT_EQ (firstDifference (atOnce, later), -1) << "cabinet " << cabinet << ": first sample that differs";
    }
}

//==============================================================================
// A host that prepares again when playback starts must not lose the attack of the first
// note: the first block after a prepare (fresh or again) sounds like the same block
// played through an instance that has been running long enough for every ramp to end.
TEST (GravikV2HostBehaviour, TheFirstBlockAfterAPrepareIsAtFullLevel)
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 256;
    const auto note = sine (fs, 0.1, 220.0, 0.3);
    const juce::AudioBuffer<float> silence = [&]
    {
        juce::AudioBuffer<float> s (2, (int) fs);
        s.clear();
        return s;
    }();

    for (const auto cabinet : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (cabinet);

        // Settled: prepared, then a second of silence, then the note.
        auto settled = std::make_unique<GravikV2Processor>();
        set (*settled, "Cabinet", cabinet);
        settled->setRateAndBufferSizeDetails (fs, blockSize);
        settled->prepareToPlay (fs, blockSize);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        render (*settled, silence, blockSize);
        const auto reference = render (*settled, note, blockSize);

        auto fresh = std::make_unique<GravikV2Processor>();
        set (*fresh, "Cabinet", cabinet);
        fresh->setRateAndBufferSizeDetails (fs, blockSize);
        fresh->prepareToPlay (fs, blockSize);
        const auto firstPlay = render (*fresh, note, blockSize);

        // The same instance prepared again, as hosts do when the transport starts.
        render (*fresh, plucks (fs, 0.5), blockSize);
        fresh->prepareToPlay (fs, blockSize);
        const auto secondPlay = render (*fresh, note, blockSize);

        const auto expected = rmsDecibels (reference, 0, blockSize);
        EXPECT_NEAR (rmsDecibels (firstPlay, 0, blockSize), expected, 0.5) << "fresh instance";
        EXPECT_NEAR (rmsDecibels (secondPlay, 0, blockSize), expected, 0.5) << "prepared again";
    }
}

//==============================================================================
// The loudness does not depend on the project's rate, with the cabinet and with the
// cabinet bypassed.
TEST (GravikV2HostBehaviour, LoudnessIsTheSameAtEverySampleRate)
{
    for (const auto cabinet : { 1.0f, 0.0f })
    {
        std::vector<double> levels;

        for (const auto fs : allRates)
        {
            auto p = std::make_unique<GravikV2Processor>();
            set (*p, "Cabinet", cabinet);
            p->setNonRealtime (true);
            p->setRateAndBufferSizeDetails (fs, 512);
            p->prepareToPlay (fs, 512);

            const auto output = render (*p, sine (fs, 1.0, 220.0, 0.25), 512);
            levels.push_back (rmsDecibels (output, (int) (0.5 * fs), (int) (0.5 * fs)));
        }

        for (size_t i = 1; i < levels.size(); ++i)
            EXPECT_NEAR (levels[i], levels[0], 0.5) << "cabinet " << cabinet << " at " << allRates[i] << " Hz against 44.1 kHz";
    }
}

//==============================================================================
// An asymmetric power amp leaves DC behind, and the power ramp would turn it into a
// thump: the output carries none, at any setting.
TEST (GravikV2HostBehaviour, TheOutputCarriesNoDirectCurrentAtAnySetting)
{
    struct Setting
    {
        float gain, master, presence;
    };

    const Setting settings[] = { { 10.0f, 10.0f, 6.4f }, { 7.2f, 3.4f, 6.4f }, { 1.0f, 10.0f, 0.0f }, { 10.0f, 5.0f, 10.0f }, { 3.0f, 10.0f, 2.0f } };

    for (const auto fs : { 48000.0, 192000.0 })
    {
        for (const auto& s : settings)
        {
            auto p = std::make_unique<GravikV2Processor>();
            set (*p, "Cabinet", 0.0f);
            set (*p, "Gain", s.gain);
            set (*p, "Master", s.master);
            set (*p, "Presence", s.presence);
            p->setNonRealtime (true);
            p->setRateAndBufferSizeDetails (fs, 512);
            p->prepareToPlay (fs, 512);

            const auto output = render (*p, sine (fs, 2.0, 100.0, 0.5), 512);
            const auto start = (int) fs, length = (int) fs;
            double sum = 0.0;

            for (int i = start; i < start + length; ++i)
                sum += output.getSample (0, i);

            const auto mean = sum / length;
            const auto rms = (double) output.getRMSLevel (0, start, length);
            EXPECT_LT (std::abs (mean), 1.0e-3 * rms)
                << "gain " << s.gain << " master " << s.master << " presence " << s.presence << " at " << fs << ": mean " << mean << ", RMS " << rms;
        }
    }
}
