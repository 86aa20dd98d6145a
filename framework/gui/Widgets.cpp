#include "Widgets.h"

namespace BA
{
double SliderEx::proportionOfLengthToValue (double proportion)
{
    return juce::Slider::proportionOfLengthToValue (reversed ? 1.0 - proportion : proportion);
}

double SliderEx::valueToProportionOfLength (double value)
{
    const auto proportion = juce::Slider::valueToProportionOfLength (value);
    return reversed ? 1.0 - proportion : proportion;
}
} // namespace BA
