/*
 * Builds the plug-in's window and face plate and connects them to the processor. The editor's
 * constructor decodes the pictures and fills the look-and-feel's strips, so they are in place
 * before createMainView hands that look-and-feel to the view. Building the views and setting the
 * size wait for initialiseEditor, which has to follow construction. From then on the view polls
 * the processor's output levels from a 50 ms timer and passes them to the meter. Teardown runs in
 * reverse: the views go first, then the members they refer to.
 */
#include "FrameworkTestEditor.h"

#include "FrameworkTestLayout.h"
#include "FrameworkTestProcessor.h"

#include <FrameworkTestResources.h>

#include <framework/gui/ListSideView.h>
#include <framework/gui/ResourceImages.h>

namespace Layout = FrameworkTestLayout;

namespace
{
BA::EmbeddedImage knobStrip()
{
    using namespace FrameworkTestResources;
    return BA::EmbeddedImage::bands (knob_pngBands, knob_pngBandSizes, knob_pngBandCount);
}

BA::EmbeddedImage facePlate()
{
    using namespace FrameworkTestResources;
    return BA::EmbeddedImage::bands (background_pngBands, background_pngBandSizes, background_pngBandCount);
}

BA::EmbeddedImage aboutPicture()
{
    using namespace FrameworkTestResources;
    return BA::EmbeddedImage::bands (about_pngBands, about_pngBandSizes, about_pngBandCount);
}
} // namespace

FrameworkTestView::FrameworkTestView (BA::PluginLookAndFeel& laf, FrameworkTestProcessor& p)
    : BA::ImageResizeView (&laf, &p, 2.0f), testProcessor (p)
{
    image = BA::loadImages ({ facePlate() })[0];

    const auto knob = Layout::knobBounds;
    // "knob" here, and "switch" and "led" below, must match the keys under which the editor stores
    // its strips. "Level" and "Polarity" are spelled exactly like the processor's parameter IDs.
    addSlider ("Level", knob.getX(), knob.getY(), knob.getWidth(), knob.getHeight(),
               juce::Slider::RotaryHorizontalVerticalDrag, &laf, "knob");

    const auto toggle = Layout::switchBounds;
    addToggleButton ("Polarity", createToggleButton ("Polarity", toggle.getX(), toggle.getY(), toggle.getWidth(),
                                                     toggle.getHeight(), &laf, "switch"));

    // The LED shows the power state; the tool bar's power button switches it.
    const auto led = Layout::ledBounds;
    auto* powerLed = addToggleButton ("power", createToggleButton ("power", led.getX(), led.getY(), led.getWidth(),
                                                                   led.getHeight(), &laf, "led"));
    // Both flags are off, so clicks on the LED pass through to whatever lies behind it.
    powerLed->setInterceptsMouseClicks (false, false);

    meter.setNumChannels (p.getTotalNumOutputChannels());
    meter.barGap = 2;
    meter.backgroundColour = juce::Colour (0xff101010);
    meter.setBounds (Layout::meterBounds);
    addAndMakeVisible (meter);

    // Sets the meter's first state at once instead of after the first 50 ms tick.
    timerCallback();
    startTimer (50);
}

FrameworkTestView::~FrameworkTestView()
{
    // The callback uses the meter and lastLevels, so ticks have to end before those members are
    // destroyed.
    stopTimer();
}

void FrameworkTestView::timerCallback()
{
    // Asked again on each tick, so a switch between mono and stereo shows while the editor is
    // open.
    meter.setNumChannels (testProcessor.getTotalNumOutputChannels());

    for (int channel = 0; channel < 2; ++channel)
    {
        // An unchanged level means the audio stopped: the bar drops instead of freezing.
        const auto level = testProcessor.outputLevels.getLevel (channel);
        meter.setLevel (channel, level == lastLevels[channel] ? 0.0f : level);
        // Keeps the raw reading, not the zero that may have been shown: readings of 0.4, 0.4, 0.4
        // show as 0.4, 0, 0.
        lastLevels[channel] = level;
    }
}

//==============================================================================
FrameworkTestProcessorEditor::FrameworkTestProcessorEditor (FrameworkTestProcessor& p)
    : BA::PluginEditor (p), testProcessor (p)
{
    using namespace FrameworkTestResources;

    // Decoded side by side; the main view then finds its picture in the image cache.
    const auto images = BA::loadImages ({ knobStrip(),
                                          facePlate(),
                                          { switch_png, switch_pngSize },
                                          { led_png, led_pngSize },
                                          { backdrop_png, backdrop_pngSize } });
    // The indices follow the order of the list above; images[1], the face plate, is loaded only
    // for the cache.
    lookAndFeel.rotaryStrips.set ("knob", images[0]);
    lookAndFeel.buttonStrips.set ("switch", images[2]);
    lookAndFeel.buttonStrips.set ("led", images[3]);
    backgroundImage = images[4];
}

FrameworkTestProcessorEditor::~FrameworkTestProcessorEditor()
{
    // The views hold references to lookAndFeel, a member of this class that is gone by the time
    // the base destructor runs.
    destroyUI();
}

void FrameworkTestProcessorEditor::initialiseEditor (int width, int height)
{
    createUI();

    // 500 / 324 is about 1.543, so widths of 400 to 1000 give heights of 259 to 648.
    const auto aspect = (double) defaultWidth / (double) defaultHeight;
    setResizeLimits (minimumWidth, juce::roundToInt (minimumWidth / aspect), maximumWidth,
                     juce::roundToInt (maximumWidth / aspect));
    getConstrainer()->setFixedAspectRatio (aspect);

    // A width or height of zero or less selects its default, each on its own.
    setConstrainedSize (width > 0 ? width : defaultWidth, height > 0 ? height : defaultHeight);
}

BA::ImageResizeView* FrameworkTestProcessorEditor::createMainView()
{
    return new FrameworkTestView (lookAndFeel, testProcessor);
}

BA::ListSideView* FrameworkTestProcessorEditor::createSideView()
{
    const auto about = BA::loadImages ({ aboutPicture() })[0];
    return new BA::ListSideView (testProcessor, about, -1, juce::URL ("https://www.brantel-audio.example/"),
                                 Layout::aboutLabelBounds);
}
