/*
 * Converts linear gains to decibels, stores them as 0..1 and draws each as a bar filled from the
 * bottom. setLevel does the conversion, so paint only multiplies by the height; the gradient is
 * rebuilt in resized, so a colour changed later shows after the next resize.
 */
#include "LevelMeter.h"

#include <cmath>

namespace BA
{
// The upper end is kept above the lower one, because the range divides by their distance.
LevelMeter::LevelMeter (float minDb, float maxDb)
    : minimumDb (minDb), maximumDb (maxDb), range (minDb, juce::jmax (maxDb, minDb + 1.0e-3f), 0.0f, 1.0f)
{
    setOpaque (false);
}

void LevelMeter::setNumChannels (int numChannels)
{
    numChannels = juce::jmax (0, numChannels);

    if ((size_t) numChannels == levels.size())
        return;

    levels.resize ((size_t) numChannels, 0.0f);
    repaint();
}

void LevelMeter::setLevel (int channel, float gain)
{
    // On a -60..0 scale a gain of 0.5 is about -6 dB and is stored as about 0.9. NaN fails the
    // comparison and counts as silence.
    auto db = gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;

    // An infinite gain shows a full bar.
    if (! std::isfinite (db))
        db = gain > 0.0f ? maximumDb : -100.0f;

    db = juce::jlimit (minimumDb, juce::jmax (maximumDb, minimumDb), db);
    const auto normalised = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (db));

    if (! juce::isPositiveAndBelow (channel, (int) levels.size()))
        return;

    auto& stored = levels[(size_t) channel];

    if (std::abs (normalised - stored) > 1.0e-6f)
    {
        stored = normalised;
        repaint();
    }
}

float LevelMeter::getNormalisedLevel (int channel) const
{
    return juce::isPositiveAndBelow (channel, (int) levels.size()) ? levels[(size_t) channel] : 0.0f;
}

void LevelMeter::resized()
{
    gradient = juce::ColourGradient (topColour, 0.0f, 0.0f, bottomColour, 0.0f, (float) (getHeight() - 1), false);
    gradient.addColour (0.08, middleColour);
}

void LevelMeter::paint (juce::Graphics& g)
{
    if (levels.empty())
        return;

    const auto width = juce::roundToInt ((double) getWidth() / (double) levels.size());
    const auto height = getHeight();

    for (size_t i = 0; i < levels.size(); ++i)
    {
        const auto x = (int) i * width;
        // At a height of 200, a level of 0.9 lights 180 pixels and leaves 20 above.
        const auto lit = (int) ((float) height * levels[i]);
        const auto unlit = height - lit;
        const auto barWidth = width - barGap;

        if (lit >= 1)
        {
            g.setGradientFill (gradient);
            g.fillRect (x, unlit, barWidth, lit);
        }

        g.setColour (backgroundColour);
        g.fillRect (x, 0, barWidth, unlit);
    }
}
} // namespace BA
