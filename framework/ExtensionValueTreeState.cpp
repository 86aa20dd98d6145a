/*
 * Writes go to the value tree first, and the cached copies follow from the tree's own change
 * callbacks. setValue stores a property, which calls valueTreePropertyChanged, which runs
 * updateCachedValues to compare each cache with its child and notify listeners. Replacing the
 * whole tree reaches the same refresh through valueTreeRedirected.
 */
#include "ExtensionValueTreeState.h"

namespace BA
{
ExtensionValueTreeState::ExtensionValueTreeState (juce::UndoManager* undoManagerToUse)
    : undoManager (undoManagerToUse)
{
    tree.addListener (this);
}

ExtensionValueTreeState::~ExtensionValueTreeState()
{
    tree.removeListener (this);
}

void ExtensionValueTreeState::addParameter (const juce::String& parameterID, const juce::var& defaultValue)
{
    auto* parameter = exParameters.add (new ExParameter());
    parameter->id = parameterID;
    parameter->value = defaultValue;
    parameter->defaultValue = defaultValue;
}

ExParameter* ExtensionValueTreeState::getParameter (const juce::String& parameterID) const
{
    for (auto* parameter : exParameters)
        if (parameter->id == parameterID)
            return parameter;

    return nullptr;
}

juce::ValueTree ExtensionValueTreeState::getParameterTree (const juce::String& parameterID)
{
    auto child = tree.getChildWithProperty (idProperty, parameterID);

    if (! child.isValid())
    {
        child = juce::ValueTree (exParameterType);
        child.setProperty (idProperty, parameterID, undoManager);
        // The id is set before the child is attached, so the next lookup finds it instead of
        // adding a second one.
        tree.appendChild (child, nullptr);
    }

    return child;
}

void ExtensionValueTreeState::setValue (const juce::String& parameterID, const juce::var& newValue)
{
    // setProperty calls back into updateCachedValues on this thread, which takes the lock again.
    const juce::ScopedLock sl (lock);

    if (getParameter (parameterID) != nullptr)
        getParameterTree (parameterID).setProperty (valueProperty, newValue, undoManager);
}

void ExtensionValueTreeState::updateCachedValues()
{
    const juce::ScopedLock sl (lock);

    for (auto* parameter : exParameters)
    {
        const auto current = getParameterTree (parameter->id).getProperty (valueProperty);

        if (current != parameter->value)
        {
            // Stored before the listeners run: if one calls setValue, the nested refresh finds
            // this parameter up to date and does not announce it twice.
            parameter->value = current;
            listeners.call ([parameter] (Listener& l) { l.exParameterChanged (parameter->id, parameter->value); });
        }
    }
}

void ExtensionValueTreeState::resetToDefaults()
{
    // The lock is taken per value, so another thread's write can land between two resets.
    for (auto* parameter : exParameters)
        setValue (parameter->id, parameter->defaultValue);
}

void ExtensionValueTreeState::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ExtensionValueTreeState::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void ExtensionValueTreeState::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // PARAM children and id writes are filtered out here.
    if (property == valueProperty && changedTree.hasType (exParameterType) && changedTree.getParent() == tree)
        updateCachedValues();
}

void ExtensionValueTreeState::valueTreeRedirected (juce::ValueTree& redirectedTree)
{
    if (redirectedTree == tree)
        updateCachedValues();
}
} // namespace BA
