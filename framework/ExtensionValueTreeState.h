#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace BA
{
/** A named value saved with the state but never shown to the host. */
class ExParameter
{
public:
    virtual ~ExParameter() = default;

    juce::String id;
    juce::var value;        ///< the cached current value
    juce::var defaultValue;
};

/** Store of values that are saved with the processor's state tree but are not host
    parameters (hosts never see or automate them). Each value lives in an EXPARAM child
    ("id", "value") of the same tree that holds the host parameters' PARAM children.

    Value writes and the cache refresh run under one re-entrant lock; listeners are
    called while it is held, on the thread that made the change.
*/
class ExtensionValueTreeState : public juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void exParameterChanged (const juce::String& parameterID, const juce::var& newValue) = 0;
    };

    explicit ExtensionValueTreeState (juce::UndoManager* undoManagerToUse);
    ~ExtensionValueTreeState() override;

    /** Declares an id with its default. The EXPARAM child appears the first time the id
        is looked up in the tree. */
    void addParameter (const juce::String& parameterID, const juce::var& defaultValue);

    ExParameter* getParameter (const juce::String& parameterID) const;

    /** Every declared parameter, in the order they were added. */
    const juce::OwnedArray<ExParameter>& getParameters() const noexcept { return exParameters; }

    /** The EXPARAM child for the id, created at the end of the tree when missing. */
    juce::ValueTree getParameterTree (const juce::String& parameterID);

    /** Changes a declared value (through the undo manager); ids never declared are ignored.
        Listeners hear of the change before this returns. */
    void setValue (const juce::String& parameterID, const juce::var& newValue);

    /** Re-reads every declared value from the tree and tells the listeners of those that changed. */
    void updateCachedValues();

    void resetToDefaults();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The state tree; invalid until the owning processor creates its default state. */
    juce::ValueTree tree;

private:
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& redirectedTree) override;

    juce::UndoManager* undoManager;
    const juce::Identifier exParameterType { "EXPARAM" };
    const juce::Identifier valueProperty { "value" };
    const juce::Identifier idProperty { "id" };
    juce::CriticalSection lock;
    juce::ListenerList<Listener> listeners;
    juce::OwnedArray<ExParameter> exParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExtensionValueTreeState)
};
} // namespace BA
