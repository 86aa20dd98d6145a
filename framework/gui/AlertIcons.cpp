/*
 * Maps an icon type to an SVG document held as a string literal and parses it into a new drawable
 * on each request. An unknown type gives an empty document, which createAlertIcon turns into null,
 * so callers must check the result.
 */
#include "AlertIcons.h"

#include <cstring>

namespace BA
{
namespace
{
// Grey (#555) shapes with white symbols, drawn on a 512 x 512 canvas.
constexpr const char* questionSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
<circle cx="256" cy="256" r="220" fill="#555555"/>
<path d="M186 200 A70 70 0 1 1 286 262 C266 276 256 290 256 318" fill="none" stroke="#ffffff" stroke-width="40" stroke-linecap="round" stroke-linejoin="round"/>
<circle cx="256" cy="390" r="26" fill="#ffffff"/>
</svg>)svg";

// Round caps lengthen a stroke by half its width: the bar from y 170 to 318, 44 wide, covers 148
// to 340, which leaves 31 units before the dot's top at 371.
constexpr const char* warningSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
<path d="M256 40 C270 40 280 47 288 60 L486 418 C500 444 484 470 454 470 L58 470 C28 470 12 444 26 418 L224 60 C232 47 242 40 256 40 Z" fill="#555555"/>
<path d="M256 170 L256 318" fill="none" stroke="#ffffff" stroke-width="44" stroke-linecap="round"/>
<circle cx="256" cy="398" r="27" fill="#ffffff"/>
</svg>)svg";

constexpr const char* infoSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
<path d="M20 256 L138 52 L374 52 L492 256 L374 460 L138 460 Z" fill="#555555"/>
<circle cx="256" cy="150" r="28" fill="#ffffff"/>
<path d="M256 232 L256 380" fill="none" stroke="#ffffff" stroke-width="44" stroke-linecap="round"/>
</svg>)svg";
} // namespace

// The result points to static text: it is never null, stays valid for the whole run and must not
// be freed.
const char* getAlertIconSvg (int iconType)
{
    switch (iconType)
    {
        case questionAlertIcon: return questionSvg;
        case warningAlertIcon: return warningSvg;
        case infoAlertIcon: return infoSvg;
        default: return "";
    }
}

std::unique_ptr<juce::Drawable> createAlertIcon (int iconType)
{
    const auto* svg = getAlertIconSvg (iconType);
    const auto length = std::strlen (svg);

    // noAlertIcon and unknown values end here, before anything is parsed.
    if (length == 0)
        return nullptr;

    return juce::Drawable::createFromImageData (svg, length);
}
} // namespace BA
