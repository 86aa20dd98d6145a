// Re-prepare storms while audio runs: a host thread prepares the processor again and
// again at other rates and block sizes, an audio thread processes between the prepares
// (never during one, as hosts ensure), automation switches "Mute", an editor reads the
// readings, and the detector thread analyses throughout. Built on its own so that it
// runs under ThreadSanitizer, which must find nothing; in any build no prepare may free
// or resize what the detector is reading.
#include "../SkerryTestSupport.h"

#include <SkerryDisplay.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace SkerryTest;

TEST (SkerryPrepareStress, ReprepareStormsWhileAudioRunsStayClean)
{
    SkerryAudioProcessor processor;
    std::mutex hostLock; // what a host does to keep processBlock out of prepareToPlay
    std::atomic<bool> running { true };
    std::atomic<int> blocksProcessed { 0 };

    struct Setting
    {
        double rate;
        int blockSize;
    };

    const std::vector<Setting> settings { { 48000.0, 128 }, { 96000.0, 1024 }, { 8000.0, 16 },     { 44100.0, 512 },
                                          { 22050.0, 8192 }, { 192000.0, 64 }, { 11025.0, 1 }, { 48000.0, 480 } };

    {
        const std::lock_guard<std::mutex> lock (hostLock);
        processor.setRateAndBufferSizeDetails (48000.0, 128);
        processor.prepareToPlay (48000.0, 128);
    }

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 8192);
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        const auto tone = pluckedString (110.0, 48000.0);

        while (running)
        {
            {
                const std::lock_guard<std::mutex> lock (hostLock);
                const auto size = juce::jmax (1, juce::jmin (1024, processor.getBlockSize()));

                for (int i = 0; i < size; ++i)
                {
                    const auto value = (float) tone (position + i);
                    buffer.setSample (0, i, value);
                    buffer.setSample (1, i, value);
                }

                position += size;
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
                processor.processBlock (block, midi);
                ++blocksProcessed;
            }

            // Between two callbacks the host may come in.
            std::this_thread::yield();
        }
    });

    std::thread automation ([&]
    {
        auto* mute = processor.getValueTreeState().getParameter ("Mute");
        for (int i = 0; running; ++i)
        {
            mute->setValueNotifyingHost ((float) (i % 2));
            std::this_thread::yield();
        }
    });

    std::thread editor ([&]
    {
        BA::Skerry::PitchDisplay display;
        auto readings = 0.0f;

        while (running)
        {
            const auto& detector = processor.getDetector();
            readings += display.update (detector.getSmoothedFrequency(), detector.getRawFrequency(), 440.0f, 0).cents;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }

        EXPECT_TRUE (std::isfinite (readings));
    });

    // The host re-prepares, leaving the audio thread some blocks in between; the
    // detector is usually in the middle of a window when the next prepare comes.
    for (int i = 0; i < 200; ++i)
    {
        const auto target = blocksProcessed + 1 + i % 7;
        while (blocksProcessed < target)
            std::this_thread::yield();

        const auto& s = settings[(size_t) i % settings.size()];
        const std::lock_guard<std::mutex> lock (hostLock);
        processor.releaseResources();
        processor.setRateAndBufferSizeDetails (s.rate, s.blockSize);
        processor.prepareToPlay (s.rate, s.blockSize);
    }

    running = false;
    audio.join();
    automation.join();
    editor.join();

    // After the storm the detector reads as before.
    DetectorRun run (48000.0);
    const auto readings = run.feedWindows (sine (196.0, 48000.0), 3);
    EXPECT_NEAR (centsBetween (readings.back(), 196.0), 0.0, 0.5);
}
