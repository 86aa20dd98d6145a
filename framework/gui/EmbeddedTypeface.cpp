/*
 * Builds one typeface from font data linked into the binary and returns the same shared pointer on
 * each call. Creation and registration as JUCE's default have separate once-flags: the first may
 * run on any thread, the second touches the look-and-feel and waits for a call on the message
 * thread.
 */
#include "EmbeddedTypeface.h"

#include <BA_GuiResources.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace BA
{
namespace
{
void makeDefaultSansSerif (const juce::Typeface::Ptr& typeface)
{
    // JUCE resolves fonts that name no typeface through the module's default
    // look-and-feel, whatever look-and-feel a component has.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (typeface);
    // Typefaces already cached under the previous default would otherwise still be found.
    juce::Typeface::clearTypefaceCache();
}
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface()
{
    static std::once_flag created;
    static juce::Typeface::Ptr typeface;

    std::call_once (created, []
    {
        typeface = juce::Typeface::createSystemTypefaceFor (GuiResources::uiFont_ttf,
                                                             (size_t) GuiResources::uiFont_ttfSize);
    });

    static std::once_flag madeDefault;

    if (juce::MessageManager::existsAndIsCurrentThread())
        std::call_once (madeDefault, [] { makeDefaultSansSerif (typeface); });

    return typeface;
}

juce::Font getEmbeddedFont (float height)
{
    return juce::Font (getEmbeddedTypeface()).withHeight (height);
}
} // namespace BA
