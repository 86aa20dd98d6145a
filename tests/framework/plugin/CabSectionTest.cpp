/*
 * Checks a cabinet convolution section by its output: length, level and single samples of its
 * responses, agreement with juce::dsp::Convolution, and behaviour under load requests from several
 * threads. A typical test prepares a section, requests the cabinet response or a unit impulse, and
 * calls settle, which processes silence until that response is active and its cross-fade has
 * ended. A request made before prepare needs no settling, since prepare builds it itself.
 * Processing is in place, so tests that need the input afterwards copy it first. The noise uses
 * fixed seeds, which keeps the input the same from run to run.
 */
#include <framework/plugin/CabSection.h>

#include <GravikV2Resources.h>
#include <support/RealtimeGuard.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// The gain of the −15 dB cabinet level that the sections here are built with, except the silent
// one: 10^(−15 / 20) = 0.1778. It must change together with that level.
constexpr float bypassGain = 0.17782794f;

const void* cabinetData() { return GravikV2Resources::cabinet4x12_wav; }
size_t cabinetSize() { return static_cast<size_t> (GravikV2Resources::cabinet4x12_wavSize); }

juce::dsp::ProcessSpec makeSpec (double rate, int maximumBlockSize, int channels = 2)
{
    return { rate, static_cast<juce::uint32> (maximumBlockSize), static_cast<juce::uint32> (channels) };
}

// Processes n samples from start in place. The sub-block is only a view of the buffer, so a test
// can cut one long buffer into calls of any size without copying.
void process (BA::CabSection& section, juce::AudioBuffer<float>& buffer, int start, int n)
{
    juce::dsp::AudioBlock<float> block (buffer);
    auto sub = block.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (n));
    section.process (juce::dsp::ProcessContextReplacing<float> (sub));
}

// Runs silent blocks, paced like an audio device, until the section plays a response of
// the given length with no cross-fade running. Returns the time that took.
Clock::duration settle (BA::CabSection& section, int expectedLength, int blockSize = 64,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds (3000))
{
    juce::AudioBuffer<float> silence (2, blockSize);
    const auto start = Clock::now();

    // Both conditions are needed: the active length already is the new one while the cross-fade
    // from the old response still runs. If they hold at the start, no block is processed.
    while (section.getActiveResponseLength() != expectedLength || section.isCrossFading())
    {
        // Running out of time is not reported as a failure here, so a caller that depends on the
        // response has to check the length itself.
        if (Clock::now() - start > timeout)
            break;

        // The previous pass wrote its output into this buffer, so it is cleared to keep the input
        // silent.
        silence.clear();
        process (section, silence, 0, blockSize);
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }

    return Clock::now() - start;
}

// At 48 kHz, 4096 / 44100 * 48000 = 4458.2, which rounds to 4458 samples. At 44.1 kHz the result
// is 4096 again.
int expectedCabinetLength (double rate)
{
    // The length limit is 4096 samples at 44.1 kHz, a duration: the file (8820 samples
    // at 44.1 kHz) gives its first 4096, resampled to the rate.
    return juce::roundToInt (static_cast<double> (4096.0f / 44100.0f) * rate);
}

juce::AudioBuffer<float> makeNoise (int channels, int length, unsigned seed, float level = 0.5f)
{
    // A fixed seed gives the same noise on each call. The channels are filled one after the other
    // from one generator, so left and right differ and a mix-up between them would show.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-level, level);
    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, noise (random));

    return buffer;
}

//==============================================================================
// The cabinet response lasts 4096 samples at 44.1 kHz, 4458 at 48 kHz, 8916 at 96 kHz;
// a cabinet level at −100 dB or below makes the bypass silent.
TEST (CabSection, TheResponseLastsTheLengthLimitAndABypassAtMinus100DecibelsIsSilent)
{
    // The lengths are written out as numbers instead of coming from expectedCabinetLength, so this
    // table also guards against a mistake in that formula.
    struct Row { double rate; int length; };

    for (const auto row : { Row { 44100.0, 4096 }, Row { 48000.0, 4458 }, Row { 96000.0, 8916 } })
    {
        BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
        // The load comes before prepare, which then builds the response itself; the length can be
        // checked at once, without settle.
        section.loadImpulseResponse();
        section.prepare (makeSpec (row.rate, 512));
        EXPECT_EQ (section.getActiveResponseLength(), row.length) << row.rate;
    }

    BA::CabSection silent (-100.0f, cabinetData(), cabinetSize());
    silent.loadUnitImpulse();
    silent.prepare (makeSpec (48000.0, 256));

    auto buffer = makeNoise (2, 256, 8);
    process (silent, buffer, 0, 256);
    // Converting −100 dB to a gain without a floor would give 0.00001 and leave noise of up to
    // 0.000005. The comparison with exactly zero rules that out.
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

TEST (CabSection, TheBuiltInResponseIsTheSpecifiedWaveFile)
{
    // The size fits the properties checked below: 8820 mono samples of 3 bytes are 26460 bytes,
    // and a plain 44-byte WAV header makes 26504.
    ASSERT_EQ (cabinetSize(), 26504u);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The reader takes ownership of the stream. The last argument, false, makes the stream read
    // the resource in place instead of copying it.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (cabinetData(), cabinetSize(), false)));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 8820);
}

//==============================================================================
struct Comparison
{
    double rate;
    bool cabinet;
};

class CabSectionAgainstJuceConvolution : public ::testing::TestWithParam<Comparison>
{
};

// The section must sound exactly like juce::dsp::Convolution loaded with the same response.
TEST_P (CabSectionAgainstJuceConvolution, GivesTheSameOutputForCallsOfVaryingSize)
{
    const auto param = GetParam();
    constexpr int maximumBlock = 512;
    const auto spec = makeSpec (param.rate, maximumBlock);

    BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
    section.prepare (spec);

    juce::dsp::Convolution reference;
    reference.prepare (spec);

    // The length of the unit impulse response; the cabinet branch replaces it. Both waiting loops
    // below use it to tell that the right response has arrived.
    int expectedLength = 128;

    if (param.cabinet)
    {
        section.loadImpulseResponse();
        expectedLength = expectedCabinetLength (param.rate);

        // At the file's own rate the convolution loads the file as the section does. At
        // other rates it would cut and normalise the file so that the level and the length
        // change with the rate; it gets the section's response instead.
        if (param.rate == 44100.0)
            reference.loadImpulseResponse (cabinetData(), cabinetSize(), juce::dsp::Convolution::Stereo::yes,
                                           juce::dsp::Convolution::Trim::no, static_cast<size_t> (section.getIrLength()),
                                           juce::dsp::Convolution::Normalise::yes);
        else
            reference.loadImpulseResponse (BA::CabSection::makeCabinetResponse (cabinetData(), cabinetSize(), section.getIrLength(), param.rate),
                                           param.rate, juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                                           juce::dsp::Convolution::Normalise::no);
    }
    else
    {
        // The bypass gain is already contained in the impulse, so the reference must not normalise
        // it, or the level would be lost.
        section.loadUnitImpulse();
        auto unit = BA::CabSection::makeUnitImpulseResponse (bypassGain);
        reference.loadImpulseResponse (std::move (unit), param.rate, juce::dsp::Convolution::Stereo::yes,
                                       juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    }

    // The section was prepared before the load, so the response arrives only while blocks are
    // being processed. The assertions after it catch a timeout.
    settle (section, expectedLength);
    ASSERT_EQ (section.getActiveResponseLength(), expectedLength);
    ASSERT_FALSE (section.isCrossFading());

    // Let the reference pick up its response and finish its own cross-fade.
    juce::AudioBuffer<float> silence (2, 64);
    // The reference loads in the background too and takes up its response in process, so it has to
    // be fed while waiting. After 3 seconds the loop gives up and the assertion below it fails.
    const auto start = Clock::now();

    while (reference.getCurrentIRSize() != expectedLength && Clock::now() - start < std::chrono::seconds (3))
    {
        silence.clear();
        juce::dsp::AudioBlock<float> block (silence);
        reference.process (juce::dsp::ProcessContextReplacing<float> (block));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ASSERT_EQ (reference.getCurrentIRSize(), expectedLength);

    // Enough blocks of 64 samples for at least 60 ms: at 48 kHz, 2880 / 64 + 1 = 46 blocks, or
    // 2944 samples.
    for (int i = 0; i < static_cast<int> (param.rate * 0.06) / 64 + 1; ++i)
    {
        silence.clear();
        juce::dsp::AudioBlock<float> block (silence);
        reference.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // Both start the comparison with an empty history, whatever number of silent blocks each has
    // been through.
    section.reset();
    reference.reset();

    const int length = static_cast<int> (param.rate * 0.5);
    auto ours = makeNoise (2, length, 17);
    // A deep copy, taken before the first call because process overwrites ours. Both convolutions
    // thus get identical input.
    juce::AudioBuffer<float> theirs (ours);

    std::mt19937 random (23);
    std::uniform_int_distribution<int> callSize (1, maximumBlock);

    for (int done = 0; done < length;)
    {
        // Call sizes from 1 to 512 put the call borders at irregular places relative to any
        // internal partition. The minimum cuts the last call to what is left of the buffer.
        const auto n = std::min (length - done, callSize (random));
        process (section, ours, done, n);

        juce::dsp::AudioBlock<float> block (theirs);
        auto sub = block.getSubBlock (static_cast<size_t> (done), static_cast<size_t> (n));
        reference.process (juce::dsp::ProcessContextReplacing<float> (sub));
        done += n;
    }

    for (int c = 0; c < 2; ++c)
    {
        float peak = 0.0f, worst = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            peak = std::max (peak, std::abs (theirs.getSample (c, i)));
            worst = std::max (worst, std::abs (theirs.getSample (c, i) - ours.getSample (c, i)));
        }

        // Two silent outputs would also agree, so the reference must have a real signal before the
        // difference means anything.
        ASSERT_GT (peak, 0.01f);
        // The limit is relative to the peak: 2.0e-6 is about −114 dB, which leaves room for float
        // rounding only.
        EXPECT_LT (worst, 2.0e-6f * peak) << "channel " << c << " peak " << peak;
    }
}

// The cabinet case at 44.1 kHz is the one in which the reference reads the wave file by itself.
// The other cabinet cases share the section's own response and so compare the convolution alone.
INSTANTIATE_TEST_SUITE_P (RatesAndResponses, CabSectionAgainstJuceConvolution,
                          ::testing::Values (Comparison { 44100.0, true }, Comparison { 48000.0, true }, Comparison { 96000.0, true },
                                             Comparison { 44100.0, false }, Comparison { 48000.0, false }, Comparison { 96000.0, false }));

//==============================================================================
TEST (CabSection, AnImpulseGivesTheResponseFromTheFirstSample)
{
    constexpr double rate = 48000.0;
    BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
    section.prepare (makeSpec (rate, 256));
    section.loadImpulseResponse();
    settle (section, expectedCabinetLength (rate));
    section.reset();

    // Built by the same function that supplies the reference in the comparison above, with the
    // length the section uses at this rate.
    const auto response = BA::CabSection::makeCabinetResponse (cabinetData(), cabinetSize(), section.getIrLength(), rate);
    ASSERT_EQ (response.getNumSamples(), expectedCabinetLength (rate));

    // 6000 samples are more than the 4458 of the response, so the silence after its end is checked
    // as well.
    juce::AudioBuffer<float> buffer (2, 6000);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);

    // 6000 is no multiple of 256: after 23 full calls the last one has 112 samples.
    for (int done = 0; done < 6000; done += 256)
        process (section, buffer, done, std::min (256, 6000 - done));

    // A response starting with zero could hide a delay. With a non-zero first sample, the
    // comparison below requires output at the very sample of the impulse.
    ASSERT_NE (response.getSample (0, 0), 0.0f);

    for (int i = 0; i < 6000; ++i)
    {
        const auto expected = i < response.getNumSamples() ? response.getSample (0, i) : 0.0f;
        ASSERT_NEAR (buffer.getSample (0, i), expected, 1.0e-6f) << "sample " << i;
        ASSERT_NEAR (buffer.getSample (1, i), expected, 1.0e-6f) << "sample " << i;
    }
}

TEST (CabSection, BypassScalesTheInputByTheCabinetLevel)
{
    BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
    section.prepare (makeSpec (44100.0, 128));
    section.loadUnitImpulse();
    settle (section, 128);

    auto buffer = makeNoise (2, 5000, 3);
    // The input is kept because process replaces the contents of buffer with the output.
    const juce::AudioBuffer<float> input (buffer);

    for (int done = 0; done < 5000; done += 100)
        process (section, buffer, done, 100);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5000; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i) * bypassGain, 1.0e-6f) << "sample " << i;
}

// A host may set the cabinet before it prepares: nothing happens until then, and the
// prepare builds the last choice, which plays from the first sample after it.
TEST (CabSection, AChoiceBeforeTheFirstPrepareIsBuiltByItAndPlaysFromTheFirstSample)
{
    constexpr double rate = 48000.0;
    BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
    section.loadImpulseResponse();
    // The second request replaces the first before anything is built, so the unit impulse is the
    // one expected after prepare.
    section.loadUnitImpulse();
    // A rate of 0 shows that the section is still unprepared, in spite of the two requests.
    EXPECT_EQ (section.getSampleRate(), 0.0);

    // Unprepared, the block passes untouched.
    auto buffer = makeNoise (2, 256, 5);
    const juce::AudioBuffer<float> input (buffer);
    process (section, buffer, 0, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i));

    section.prepare (makeSpec (rate, 256));
    // There is no settle between prepare and this check: the response must be in place when
    // prepare returns.
    EXPECT_EQ (section.getActiveResponseLength(), 128);
    EXPECT_FALSE (section.isCrossFading());

    // The buffer still holds the original noise, as the unprepared call left it untouched, so this
    // output can be compared with the same input copy.
    process (section, buffer, 0, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i) * bypassGain, 1.0e-6f) << "sample " << i;
}

// The cabinet sounds the same in a project at any rate: its response lasts as long and
// has the same gain at every frequency, as does the bypass.
TEST (CabSection, TheResponseHasTheSameLengthAndLevelAtEveryRate)
{
    // Evaluates the Fourier sum of the response at a single frequency and returns its magnitude in
    // dB. A lone sample of 0.1778 gives −15 dB at every frequency.
    const auto gainAt = [] (const juce::AudioBuffer<float>& response, double rate, double frequency)
    {
        std::complex<double> sum = 0.0;

        for (int i = 0; i < response.getNumSamples(); ++i)
            sum += (double) response.getSample (0, i) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * i / rate);

        return 20.0 * std::log10 (std::abs (sum));
    };

    // The response at the file's own rate, where no resampling is needed, serves as the standard
    // for the other rates.
    const auto reference = BA::CabSection::makeCabinetResponse (cabinetData(), cabinetSize(), 4096, 44100.0);
    ASSERT_EQ (reference.getNumSamples(), 4096);

    for (const auto rate : { 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
        section.prepare (makeSpec (rate, 512));
        // getIrLength is read after prepare because the length in samples depends on the rate:
        // 4458 at 48 kHz but 8916 at 96 kHz.
        const auto response = BA::CabSection::makeCabinetResponse (cabinetData(), cabinetSize(), section.getIrLength(), rate);

        // A length is a whole number of samples, so one sample of deviation is allowed. At 48 kHz,
        // 4458 samples fall short of the exact duration by about 0.23 of a sample.
        EXPECT_NEAR (response.getNumSamples() / rate, 4096.0 / 44100.0, 1.0 / rate) << rate;

        // At 96 kHz the response has about 2.2 times as many samples as at 44.1 kHz. Its values
        // must be correspondingly smaller, or the sum in gainAt would come out about 6.8 dB too
        // high.
        for (const auto f : { 100.0, 220.0, 1000.0, 3000.0 })
            EXPECT_NEAR (gainAt (response, rate, f), gainAt (reference, 44100.0, f), 0.5) << f << " Hz at " << rate;
    }
}

// Rendering offline, a change of response lands on the next block, built on the spot:
// the same sample every time, however slow or busy the machine.
TEST (CabSection, OfflineAChangeTakesEffectAtTheNextBlockEveryTime)
{
    constexpr double rate = 96000.0;
    constexpr int block = 128;

    const auto renderOffline = [&]
    {
        BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
        // Set before the first request, so that every load in this render is handled in offline
        // mode.
        section.setNonRealtime (true);
        section.loadImpulseResponse();
        section.prepare (makeSpec (rate, block));

        auto buffer = makeNoise (2, block * 100, 9);

        for (int n = 0; n < 100; ++n)
        {
            // The request is made just before the block that must already use it. There is no
            // pause and no settle, so a response built in the background could land on a different
            // block in each render.
            if (n == 10)
                section.loadUnitImpulse();
            else if (n == 50)
                section.loadImpulseResponse();

            process (section, buffer, n * block, block);

            if (n == 10 || n == 50)
            {
                // The cross-fade outlasts the block in which it starts, 128 samples or 1.3 ms at
                // 96 kHz, so it must still be running here.
                EXPECT_TRUE (section.isCrossFading()) << "block " << n;
            }

            if (n == 10)
            {
                // While the fade runs, the active length is already that of the new response, not
                // of the one fading out.
                EXPECT_EQ (section.getActiveResponseLength(), 128);
            }
        }

        return buffer;
    };

    const auto first = renderOffline();
    const auto second = renderOffline();

    // Both renders use the same seed, so any difference comes from the moment of the switch. That
    // is why the samples must be equal, not just close.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < first.getNumSamples(); ++i)
            ASSERT_EQ (first.getSample (c, i), second.getSample (c, i)) << "sample " << i;
}

TEST (CabSection, AMonoBlockIsConvolvedLikeTheLeftChannelOfAStereoOne)
{
    BA::CabSection mono (-15.0f, cabinetData(), cabinetSize());
    BA::CabSection stereo (-15.0f, cabinetData(), cabinetSize());

    for (auto* section : { &mono, &stereo })
    {
        // Both sections are prepared for two channels, the default of makeSpec; only the blocks
        // passed to the mono one have a single channel.
        section->prepare (makeSpec (48000.0, 512));
        section->loadImpulseResponse();
        settle (*section, expectedCabinetLength (48000.0));
        section->reset();
    }

    auto stereoBuffer = makeNoise (2, 8000, 8);
    juce::AudioBuffer<float> monoBuffer (1, 8000);
    // The left channel has to be copied before the loop, which overwrites the stereo buffer with
    // its output.
    monoBuffer.copyFrom (0, 0, stereoBuffer, 0, 0, 8000);

    for (int done = 0; done < 8000; done += 500)
    {
        process (mono, monoBuffer, done, 500);
        process (stereo, stereoBuffer, done, 500);
    }

    for (int i = 0; i < 8000; ++i)
        ASSERT_NEAR (monoBuffer.getSample (0, i), stereoBuffer.getSample (0, i), 1.0e-6f) << "sample " << i;
}

TEST (CabSection, ABypassedContextPassesTheInputAndLeavesNoTailBehind)
{
    BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
    section.prepare (makeSpec (48000.0, 512));
    section.loadImpulseResponse();
    settle (section, expectedCabinetLength (48000.0));

    // Fills the history with noise. Its tail would last up to 4457 samples beyond this block if
    // the bypass did not discard it.
    auto loud = makeNoise (2, 512, 12);
    process (section, loud, 0, 512);

    auto input = makeNoise (2, 512, 13);
    juce::AudioBuffer<float> bypassed (input);
    juce::dsp::AudioBlock<float> block (bypassed);
    juce::dsp::ProcessContextReplacing<float> context (block);
    // The process helper always passes an active context, so this one is built by hand and marked
    // as bypassed before the call.
    context.isBypassed = true;
    section.process (context);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (bypassed.getSample (0, i), input.getSample (0, i));

    // Longer than the response of 4458 samples, so a remnant of either noise block would have to
    // appear within it. The comparison is with exactly zero.
    juce::AudioBuffer<float> silence (2, 6000);
    silence.clear();
    process (section, silence, 0, 6000);
    EXPECT_EQ (silence.getMagnitude (0, 6000), 0.0f);
}

TEST (CabSection, PreparingAtANewRateRebuildsTheChosenResponseForIt)
{
    BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
    section.prepare (makeSpec (48000.0, 512));
    section.loadImpulseResponse();
    settle (section, expectedCabinetLength (48000.0));

    // There is no new request: prepare must remember the cabinet choice and rebuild it for 96 kHz
    // before it returns, as the checks without settle require.
    section.prepare (makeSpec (96000.0, 64));
    EXPECT_EQ (section.getIrLength(), 8916);
    EXPECT_EQ (section.getActiveResponseLength(), expectedCabinetLength (96000.0));
    EXPECT_FALSE (section.isCrossFading());
}

TEST (CabSection, UnreadableResponseDataIsIgnored)
{
    // As large as the real wave file, so the data can be rejected only for its contents and not
    // for its size.
    const std::vector<char> garbage (26504, 'x');
    BA::CabSection section (-15.0f, garbage.data(), garbage.size());
    section.prepare (makeSpec (48000.0, 256));
    section.loadUnitImpulse();
    // Puts a known response in place, so that the checks can tell whether the failed load
    // disturbed it.
    settle (section, 128);

    section.loadImpulseResponse();
    // Gives a load running in the background time to finish its attempt before the state is
    // examined.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    settle (section, 128, 64, std::chrono::milliseconds (100));

    EXPECT_EQ (section.getActiveResponseLength(), 128);
    // Unreadable data and a null pointer both give an empty buffer; callers recognise a failed
    // load by its zero length.
    EXPECT_TRUE (BA::CabSection::makeCabinetResponse (garbage.data(), garbage.size(), 4096, 48000.0).getNumSamples() == 0);
    EXPECT_TRUE (BA::CabSection::makeCabinetResponse (nullptr, 0, 4096, 48000.0).getNumSamples() == 0);
}

//==============================================================================
// The audio thread of a VST3 host runs automation: a load from there must only post.
TEST (CabSection, ALoadFromTheAudioThreadNeitherAllocatesNorLocksAndTakesEffectQuickly)
{
    constexpr double rate = 48000.0;
    BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
    section.prepare (makeSpec (rate, 128));
    section.loadImpulseResponse();
    settle (section, expectedCabinetLength (rate));

    juce::AudioBuffer<float> buffer (2, 128);
    // Plain variables are enough here and below: only the audio thread writes them while it runs,
    // and this thread reads them after join.
    size_t allocations = 0, locks = 0;
    bool requested = false;
    Clock::time_point requestTime;
    Clock::duration switchTime {};

    std::thread audio ([&]
    {
        for (int block = 0; block < 2000; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (c, i, std::sin (0.05f * static_cast<float> (block * 128 + i)));

            {
                // A new guard for each block covers just the load, process and reset. Filling the
                // buffer, reading the clock for the result and the pause stay outside.
                const BA::Test::RealtimeGuard guard;

                if (block == 20)
                {
                    // Requested from inside the guarded part, after 20 ordinary blocks, so a lock
                    // or allocation in the load itself would be counted.
                    section.loadUnitImpulse();
                    requested = true;
                    requestTime = Clock::now();
                }

                process (section, buffer, 0, 128);
                section.reset(); // reset must be as safe as process
                allocations += guard.getAllocations();
                locks += guard.getMutexLocks();
            }

            // The switch counts as finished once the fade has ended too. If that never happens,
            // the loop stops after 2000 blocks.
            if (requested && section.getActiveResponseLength() == 128 && ! section.isCrossFading())
            {
                switchTime = Clock::now() - requestTime;
                break;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    // Has to come before the time check: without a switch, switchTime would still be zero and
    // would pass the limit.
    ASSERT_EQ (section.getActiveResponseLength(), 128);
    EXPECT_LT (std::chrono::duration<double> (switchTime).count(), 0.5);
}

TEST (RealtimeGuard, CountsOnlyTheArmedThread)
{
    const BA::Test::RealtimeGuard guard;
    auto* p = new int (3);
    delete p;
    std::mutex m;
    m.lock();
    m.unlock();

    // This thread locks a mutex and allocates as well, but on a thread without a guard, so neither
    // may appear in the counts below.
    std::thread other ([] { std::vector<int> v (100); std::mutex n; n.lock(); n.unlock(); });
    other.join();

    // Only a lower limit, because creating the std::thread may itself allocate on the guarded
    // thread. The lock count is exact: m counts and n does not.
    EXPECT_GE (guard.getAllocations(), 1u);
    EXPECT_EQ (guard.getMutexLocks(), 1u);
}

//==============================================================================
TEST (CabSection, RapidSwitchingFromTwoThreadsNeverClicksAndEndsOnTheLastChoice)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    BA::CabSection section (-15.0f, cabinetData(), cabinetSize());
    section.prepare (makeSpec (rate, block));
    section.loadImpulseResponse();
    settle (section, expectedCabinetLength (rate));

    // A low sine: its largest step between samples, through either response, bounds what
    // a click-free output may do.
    const auto omega = 2.0 * juce::MathConstants<double>::pi * 110.0 / rate;
    // Counts samples across all calls of runBlocks, so the sine continues without a break and the
    // input itself never causes a step.
    long long n = 0;
    juce::AudioBuffer<float> buffer (2, block);
    float last = 0.0f;
    bool haveLast = false;

    // Feeds count blocks of the sine and raises largestStep and peak to the largest values seen in
    // the left output. Results accumulate over calls, as the references are never set back here.
    const auto runBlocks = [&] (int count, float& largestStep, float& peak)
    {
        for (int b = 0; b < count; ++b)
        {
            for (int i = 0; i < block; ++i, ++n)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * static_cast<float> (std::sin (omega * static_cast<double> (n))));

            process (section, buffer, 0, block);

            for (int i = 0; i < block; ++i)
            {
                const auto s = buffer.getSample (0, i);

                // The step is also measured across block borders, where a switch would click. It
                // is skipped when no previous sample belongs to the same run.
                if (haveLast)
                    largestStep = std::max (largestStep, std::abs (s - last));

                peak = std::max (peak, std::abs (s));
                last = s;
                haveLast = true;
            }
        }
    };

    float cabinetStep = 0.0f, cabinetPeak = 0.0f, bypassStep = 0.0f, bypassPeak = 0.0f;
    // Measures each response undisturbed. The input rises by at most 0.5 * omega = 0.0072 per
    // sample, so the bypass should step by about 0.0013.
    runBlocks (1500, cabinetStep, cabinetPeak);
    section.loadUnitImpulse();
    float ignoredStep = 0.0f, ignoredPeak = 0.0f;
    settle (section, 128);
    // settle has fed silence in between, so the next output does not follow on from last.
    // Comparing them would record a jump that is no click.
    haveLast = false;
    runBlocks (1500, bypassStep, bypassPeak);
    section.loadImpulseResponse();
    settle (section, expectedCabinetLength (rate));
    haveLast = false;
    // 6400 samples of the sine fill the history of the 4458-sample response after the silence. The
    // onset is thus left out of the switching measurement.
    runBlocks (100, ignoredStep, ignoredPeak);

    std::atomic<bool> stop { false };
    const auto switcher = [&] (unsigned seed)
    {
        // Each thread has its own generator and seed, so the two make different choices at
        // different times. Pauses of 0 to 3 ms also let requests arrive during a cross-fade.
        std::mt19937 random (seed);
        std::uniform_int_distribution<int> pause (0, 3000);

        while (! stop.load())
        {
            if (random() % 2 == 0)
                section.loadUnitImpulse();
            else
                section.loadImpulseResponse();

            std::this_thread::sleep_for (std::chrono::microseconds (pause (random)));
        }
    };

    std::thread first (switcher, 1u), second (switcher, 2u);

    float switchingStep = 0.0f, switchingPeak = 0.0f;

    for (int round = 0; round < 1500; ++round)
    {
        // last carries over from the ignored run and from round to round, so no sample is left out
        // of the measurement.
        runBlocks (1, switchingStep, switchingPeak);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    stop = true;
    first.join();
    second.join();

    // An abrupt switch would jump by up to the sum of both outputs' amplitudes.
    const auto allowedStep = 1.5f * std::max (cabinetStep, bypassStep);
    EXPECT_LT (switchingStep, allowedStep) << "cabinet step " << cabinetStep << ", bypass step " << bypassStep;
    // Checks the test itself: the limit must lie well below the jump of an abrupt switch, or the
    // expectation above would prove nothing.
    EXPECT_LT (allowedStep, 0.25f * (cabinetPeak + bypassPeak)) << "the bound would not catch a click";
    // A cross-fade between the two outputs should not become much louder than the louder of them.
    EXPECT_LT (switchingPeak, 1.5f * std::max (cabinetPeak, bypassPeak));

    // The last request wins, whichever thread made it. A response the loader was still
    // building for an earlier request may arrive after this one and is replaced again:
    // wait until the unit impulse has stayed in place for a while.
    section.loadUnitImpulse();
    const auto deadline = Clock::now() + std::chrono::seconds (20);
    auto steadySince = Clock::now();

    while (Clock::now() < deadline && Clock::now() - steadySince < std::chrono::seconds (1))
    {
        settle (section, 128);

        // Any other state restarts the one-second wait. The deadline of 20 seconds ends the loop
        // even if the section never becomes steady, and the length check then decides.
        if (section.getActiveResponseLength() != 128 || section.isCrossFading())
            steadySince = Clock::now();
    }

    EXPECT_EQ (section.getActiveResponseLength(), 128);

    section.reset();
    juce::AudioBuffer<float> check (2, 512);
    check.clear();
    // An impulse shows which response is really playing, beyond its length: the bypass gives its
    // gain at the first sample and exactly zero at the next.
    check.setSample (0, 0, 1.0f);
    process (section, check, 0, 512);
    EXPECT_NEAR (check.getSample (0, 0), bypassGain, 1.0e-7f);
    EXPECT_EQ (check.getSample (0, 1), 0.0f);
}
} // namespace
