#pragma once

// The virtual display's own pointer and keyboard, driven through the XTEST extension, and
// its pixels: a plug-in's editor embedded in a host window lives in the plug-in's own copy
// of the GUI library, so a host-level test reaches it only as a user does.

#include <cstdint>
#include <string>
#include <vector>

namespace BA::HostTest
{
/** Whether the display named by $DISPLAY can be driven (it is open and has XTEST). */
bool canDriveDisplay();

/** Moves the pointer to a screen position and presses and releases the left button. */
bool clickAt (int x, int y);

/** Types lower-case letters, digits and spaces key by key; '\n' is the Return key. */
bool typeText (const std::string& text);

/** The screen's pixels in a rectangle, row by row, as 0xAARRGGBB (opaque). */
std::vector<std::uint32_t> grabScreen (int x, int y, int width, int height);
} // namespace BA::HostTest
