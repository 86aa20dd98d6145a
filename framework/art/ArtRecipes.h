#pragma once

// Pictures are drawn by code at build time, never copied: each picture is a recipe, a
// function that draws it into a juce::Image. A resource generator (cmake/BAResources.cmake)
// runs the recipes it is asked for and embeds the PNGs in the binary.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>

namespace BA::Art
{
using Recipe = std::function<juce::Image()>;

/** Every recipe linked into the generator, by name. */
std::map<juce::String, Recipe>& getRecipes();

struct RecipeRegistrar
{
    RecipeRegistrar (const char* name, Recipe recipe) { getRecipes()[name] = std::move (recipe); }
};

/** The typeface of the lettering in the pictures: the editors' own typeface, which the
    generator loads before running any recipe. */
juce::Typeface::Ptr getTypeface();
void setTypeface (juce::Typeface::Ptr typeface);

/** A font of the lettering typeface; kerning is extra space as a proportion of the height. */
juce::Font font (float height, float kerning = 0.0f);
} // namespace BA::Art

/** Defines and registers a recipe: BA_ART_RECIPE (knob_png) { return makeKnobStrip (...); } */
#define BA_ART_RECIPE(name)                                                                  \
    static juce::Image baArtRecipe_##name();                                                 \
    static const BA::Art::RecipeRegistrar baArtRegistrar_##name { #name, baArtRecipe_##name }; \
    static juce::Image baArtRecipe_##name()
