#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace BA
{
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
    undo and redo, the A/B compare banks, the preset name, saving and deleting, and the
    power switch, which follows the "power" parameter within 100 ms. */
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

    /** Shows the processor's current preset ("CurrentPreset") in the label. */
    void refreshPresetName();
    void showPresetName (const juce::String& name);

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

    int currentBank = 0;
    bool bankAWasOn = true;

private:
    void switchBank();
    void switchPower();
    void deleteSelectedPreset();

    juce::TooltipWindow tooltipWindow { this, 700 };
    std::array<std::unique_ptr<juce::Button>, numButtons> buttons;
    LabelPreset presetLabel;
    PluginProcessor& processor;
    PluginEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolBar)
};
} // namespace BA
