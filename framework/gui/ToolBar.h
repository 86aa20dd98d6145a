#pragma once

#include "PresetCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace BA
{
class FileChooserComponent;
class ListPresetsView;
class PluginEditor;
class PluginProcessor;

/** A tool-bar button: an icon in a 1-pixel frame of the ComboBox outline colour. */
class ToolBarButton : public juce::ShapeButton
{
public:
    ToolBarButton (const juce::String& name, const juce::Path& icon);
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

/** The power switch of the tool bar: white, blue when on. */
class PowerButton : public juce::ShapeButton
{
public:
    PowerButton();
};

/** The preset name in the tool bar. */
class LabelPreset : public juce::Label
{
public:
    LabelPreset() = default;
};

/** The strip across the top of a product editor: the side-menu button, preset stepping,
    undo and redo, the A/B compare banks, the preset name (a click on it opens the preset
    browser), saving and deleting, and the power switch, which follows the "power" parameter
    within 100 ms. It owns the product's preset catalogue; each comparison bank keeps the
    preset it shows. */
class ToolBar : public juce::Label,
                public juce::Timer,
                public juce::Button::Listener
{
public:
    ToolBar (PluginProcessor& processor, PluginEditor& editor);
    ~ToolBar() override;

    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;
    void mouseDown (const juce::MouseEvent& event) override;

    /** Reads the catalogue from the disk again and shows the processor's current preset
        ("CurrentPreset"), which becomes the current bank's selection when it is a file. */
    void refreshPresetName();
    void showPresetName (const juce::String& name);

    /** Loads a preset by catalogue index into the current bank; a preset that cannot be
        loaded is reported and changes nothing. */
    void selectPreset (int index);
    /** Writes the current state to the file chosen in "Save As" and selects it. */
    void savePresetAs (const juce::File& file);

    /** Opens the in-editor file chooser of "Save As". */
    FileChooserComponent* showSaveAsChooser();
    /** Opens the preset browser at the folder of the current bank's preset. */
    ListPresetsView* showPresetBrowser();

    PresetCatalogue& getCatalogue() noexcept { return catalogue; }

    enum ButtonIndex
    {
        powerButton,
        nextButton,
        previousButton,
        undoButton,
        redoButton,
        saveButton,
        saveAsButton,
        deleteButton,
        settingsButton,
        bankAButton,
        copyButton,
        bankBButton,
        numButtons
    };

    juce::Button& getButton (ButtonIndex index) const { return *buttons[(size_t) index]; }
    LabelPreset& getPresetLabel() noexcept { return presetLabel; }

    static constexpr int margin = 5, largeButtonWidth = 50, smallButtonWidth = 30;
    static constexpr float verticalInsetRatio = 0.2f;

    bool bankAWasOn = true;

private:
    void switchBank();
    void copyBank();
    void switchPower();
    void stepPreset (int step);
    void saveSelectedPreset();
    void confirmDeletion();
    juce::String selectionName (int bank) const;
    void showNotice (const juce::String& message);

    PresetCatalogue catalogue;

    juce::TooltipWindow tooltipWindow { this, 700 };
    std::array<std::unique_ptr<juce::Button>, numButtons> buttons;
    LabelPreset presetLabel;
    PluginProcessor& processor;
    PluginEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolBar)
};
} // namespace BA
