/*
 * Turns a right-click on a knob or switch into a MIDI-learn request and passes other mouse input
 * to JUCE. The slider remembers the choice from press to release; the button tests again on
 * release.
 */
#include "Widgets.h"

#include "MidiLearnDialogs.h"

#include <framework/PluginProcessor.h>

namespace BA
{
bool MidiLearnImp::opensMidiLearn (const juce::MouseEvent& event) const
{
    return event.mods.isRightButtonDown() && processor != nullptr
           && processor->getProductIdentity().midiRevision == MidiRevision::newer;
}

//==============================================================================
double SliderEx::proportionOfLengthToValue (double proportion)
{
    // Mirrored before the base mapping here and after it in the inverse below, so both agree: on a
    // reversed linear 0 to 10 range, value 2 sits at 0.8, and 0.8 gives 2.
    return juce::Slider::proportionOfLengthToValue (reversed ? 1.0 - proportion : proportion);
}

double SliderEx::valueToProportionOfLength (double value)
{
    const auto proportion = juce::Slider::valueToProportionOfLength (value);
    return reversed ? 1.0 - proportion : proportion;
}

void SliderEx::mouseDown (const juce::MouseEvent& event)
{
    learnClick = opensMidiLearn (event);

    if (! learnClick)
    {
        juce::Slider::mouseDown (event);
        return;
    }

    // The test above has already ruled out a null processor.
    openMidiParamDialog (*processor, getComponentID(), this);
}

void SliderEx::mouseDrag (const juce::MouseEvent& event)
{
    if (! learnClick)
        juce::Slider::mouseDrag (event);
}

void SliderEx::mouseUp (const juce::MouseEvent& event)
{
    // Clears the flag for the next press; the base class never saw this one, so it gets no
    // release.
    if (std::exchange (learnClick, false))
        return;

    juce::Slider::mouseUp (event);
}

//==============================================================================
void ToggleButtonEx::mouseDown (const juce::MouseEvent& event)
{
    if (opensMidiLearn (event))
        openMidiParamDialog (*processor, getComponentID(), this);

    // Runs after a right-click too, which is why mouseUp must reset the drawn state.
    juce::ToggleButton::mouseDown (event);
}

void ToggleButtonEx::mouseUp (const juce::MouseEvent& event)
{
    if (! opensMidiLearn (event))
    {
        juce::ToggleButton::mouseUp (event);
        return;
    }

    // Without the library's release the button would stay drawn as held down.
    setState (isMouseOver() ? buttonOver : buttonNormal);
}
} // namespace BA
