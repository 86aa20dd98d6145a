// The state tree: default state, replace, load, save, version, reset and A/B compare.
#include "PluginProcessor.h"

#include "XmlReading.h"

#include <cmath>
#include <functional>

namespace BA
{
namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier exParamType { "EXPARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier versionProperty { "version" };

/** A stored parameter value that a parameter can take: a finite number, or text that
    reads as one. "nan", "inf" and junk text are not. */
bool isReadableValue (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return true;

    if (value.isDouble())
        return std::isfinite ((double) value);

    if (! value.isString())
        return false;

    const auto text = value.toString().trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
        return false;

    return std::isfinite (text.getDoubleValue());
}
} // namespace

bool PluginProcessor::isThisProductsState (const juce::XmlElement& xml) const
{
    // Exact and case-sensitive: XmlElement::hasTagName ignores case.
    return parameters.state.isValid() && xml.getTagName() == parameters.state.getType().toString();
}

void PluginProcessor::createDefaultState()
{
    extensionState.tree = juce::ValueTree (juce::Identifier (getStateTypeName()));
    extensionState.tree.setProperty (versionProperty, juce::String (identity.version), nullptr);
    parameters.state = extensionState.tree;
}

void PluginProcessor::replaceState (const juce::ValueTree& newState)
{
    auto state = newState;
    keepCurrentValuesOfMissingParameters (state);

    extensionState.tree = state;
    parameters.replaceState (state);

    writeMissingParameterValues();
}

void PluginProcessor::keepCurrentValuesOfMissingParameters (juce::ValueTree& state) const
{
    // The value-tree state would give a parameter without a PARAM its default, and one
    // whose value does not read as a finite number whatever the text converts to. Both
    // keep their current value instead, written into the tree so a save carries it.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->paramID;
        auto child = state.getChildWithProperty (idProperty, id);

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idProperty, id, nullptr);
            child.setProperty (valueProperty, getParameterValue (id), nullptr);
            state.appendChild (child, nullptr);
        }
        else if (child.hasProperty (valueProperty) && ! isReadableValue (child.getProperty (valueProperty)))
        {
            child.setProperty (valueProperty, getParameterValue (id), nullptr);
        }
    }
}

void PluginProcessor::writeMissingParameterValues()
{
    // A PARAM without "value" gives the parameter its default, which the value-tree state
    // writes back lazily, if at all: write it now, so that the next save carries it.
    for (auto child : parameters.state)
    {
        if (! child.hasType (paramType) || child.hasProperty (valueProperty))
            continue;

        const auto id = child.getProperty (idProperty).toString();

        if (parameters.getParameter (id) != nullptr)
            child.setProperty (valueProperty, getParameterValue (id), nullptr);
    }
}

void PluginProcessor::loadStateXml (const juce::XmlElement* xml)
{
    if (xml != nullptr && isThisProductsState (*xml))
        replaceState (juce::ValueTree::fromXml (*xml));
}

std::unique_ptr<juce::XmlElement> PluginProcessor::createStateXml()
{
    // copyState flushes the parameter values the value-tree state has not yet written to
    // the tree (it does so lazily on a timer), so automation just before a save is kept.
    auto xml = parameters.copyState().createXml();

    if (xml != nullptr)
        xml->setAttribute (versionProperty, identity.version);

    return xml;
}

void PluginProcessor::setStateVersion (const juce::String& version)
{
    parameters.state.setProperty (versionProperty, version, nullptr);
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = createStateXml())
        copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getCompleteXmlFromBinary (data, sizeInBytes))
        if (isThisProductsState (*xml))
            replaceState (juce::ValueTree::fromXml (*xml));
}

bool PluginProcessor::loadPresetDocument (const juce::XmlElement& document)
{
    // A document of another product would leave the parameters as they are under a foreign
    // version and clear the extension values: refuse it as a whole instead.
    if (! isThisProductsState (document))
        return false;

    // A preset never changes the editor's size: the size stored now stays (or stays
    // absent), whatever size the preset was saved at.
    juce::XmlElement sized (document);

    for (const auto* property : { "lastUIWidth", "lastUIHeight" })
    {
        const auto current = parameters.state.getProperty (property);

        if (current.isVoid())
            sized.removeAttribute (property);
        else
            sized.setAttribute (property, current.toString());
    }

    // One replacement with the document ends where an empty state, the document's version
    // and then the document would: parameters it leaves out keep their values, extension
    // values it leaves out become void, and the tree is the document's. Going through the
    // empty state on the way would tell the host, the signal path and the extension
    // listeners of values that are gone again at once, and a product's migration of old
    // states would take that versionless state for an old one.
    replaceState (juce::ValueTree::fromXml (sized));
    return true;
}

void PluginProcessor::resetParametersToDefaults()
{
    // Only the parameters that move are set: setting one to the value it has would still
    // reach the host, which records it when it writes automation.
    for (auto* parameter : getParameters())
        if (! std::equal_to<float>() (parameter->getValue(), parameter->getDefaultValue()))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

void PluginProcessor::setParameterDefaults (juce::ValueTree& state, bool onlyWhereMissing) const
{
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        auto child = state.getChildWithProperty (idProperty, ranged->paramID);

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idProperty, ranged->paramID, nullptr);
            state.appendChild (child, nullptr);
        }
        else if (onlyWhereMissing && child.hasProperty (valueProperty))
        {
            continue;
        }

        child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
    }
}

void PluginProcessor::setExtensionDefaults (juce::ValueTree& state) const
{
    for (const auto* parameter : extensionState.getParameters())
    {
        auto child = state.getChildWithProperty (idProperty, parameter->id);

        if (! child.isValid())
        {
            child = juce::ValueTree (exParamType);
            child.setProperty (idProperty, parameter->id, nullptr);
            state.appendChild (child, nullptr);
        }

        child.setProperty (valueProperty, parameter->defaultValue, nullptr);
    }
}

void PluginProcessor::resetToDefaults()
{
    resetParametersToDefaults();
    extensionState.resetToDefaults();
    undoManager.clearUndoHistory();
}

void PluginProcessor::storeCompareState()
{
    compareState = createStateXml();
}

void PluginProcessor::swapCompareState()
{
    auto snapshot = createStateXml();

    // Straight to the other state in one replacement, which tells only what differs:
    // resetting to the defaults first would send every parameter there and back. It ends
    // where that did: the stored state, its missing parameters at their defaults; with
    // nothing stored, the current state with every value at its default.
    juce::ValueTree other;

    if (compareState != nullptr && isThisProductsState (*compareState))
    {
        other = juce::ValueTree::fromXml (*compareState);
        setParameterDefaults (other, true);
    }
    else
    {
        other = parameters.copyState();
        setParameterDefaults (other, false);
        setExtensionDefaults (other);
    }

    replaceState (other);
    undoManager.clearUndoHistory();
    compareState = std::move (snapshot);
}

void PluginProcessor::addExtensionParameter (const juce::String& parameterID, const juce::var& defaultValue)
{
    extensionState.addParameter (parameterID, defaultValue);
}
} // namespace BA
