/*
 * Keeps the name-to-recipe map and the lettering typeface in function-local statics, and builds
 * fonts from that typeface.
 */
#include "ArtRecipes.h"

namespace BA::Art
{
std::map<juce::String, Recipe>& getRecipes()
{
    // Constructed on first use, so a static RecipeRegistrar can fill it before main() whatever the
    // initialisation order.
    static std::map<juce::String, Recipe> recipes;
    return recipes;
}

namespace
{
juce::Typeface::Ptr& typefaceSlot()
{
    static juce::Typeface::Ptr typeface;
    return typeface;
}
} // namespace

juce::Typeface::Ptr getTypeface()
{
    return typefaceSlot();
}

void setTypeface (juce::Typeface::Ptr typeface)
{
    typefaceSlot() = std::move (typeface);
}

juce::Font font (float height, float kerning)
{
    auto typeface = getTypeface();
    // With no typeface set, JUCE's default font takes the size and kerning.
    auto result = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    return result.withHeight (height).withExtraKerningFactor (kerning);
}
} // namespace BA::Art
