#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace BA
{
/** Icon types of the message boxes and alerts. */
enum AlertIconType
{
    noAlertIcon = 0,
    questionAlertIcon = 1,
    warningAlertIcon = 2,
    infoAlertIcon = 3
};

/** The SVG document (512 x 512 units) of an icon type, or empty for a type without icon. */
const char* getAlertIconSvg (int iconType);

/** A new drawable of the icon, parsed from its SVG; null for a type without icon. */
std::unique_ptr<juce::Drawable> createAlertIcon (int iconType);
} // namespace BA
