/*
 * Runs the plug-in's top bar: it draws the buttons' icons, lays them out around the preset label
 * and turns clicks into operations on the preset catalogue, the processor and the editor's
 * dialogs. The catalogue does the file work and returns a Result, from which the methods here
 * update the label or show a notice. Which bank is current is held both by the catalogue and by
 * the A/B buttons' toggle states, and bankAWasOn is the last state the two agreed on. The bar
 * lives no longer than the editor, so the destructor leaves the bank selection in the processor,
 * where the next constructor picks it up.
 */
#include "ToolBar.h"

#include "AlertIcons.h"
#include "EmbeddedTypeface.h"
#include "FileChooserComponent.h"
#include "ListPresetsView.h"
#include "PluginEditor.h"

#include <framework/FrameworkText.h>
#include <framework/PluginProcessor.h>

namespace BA
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Turns a line into the filled outline of its stroke, because a ShapeButton fills its shape and
// would not draw a bare line as one.
juce::Path stroked (const juce::Path& path, float thickness)
{
    juce::Path result;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (result, path);
    return result;
}

// Angles run clockwise from the top, so an arc from 0.22 pi to 1.78 pi leaves a gap of 0.44 pi,
// about 79 degrees, centred at the top where the bar passes through.
juce::Path powerIcon()
{
    juce::Path arc;
    arc.addCentredArc (50.0f, 55.0f, 38.0f, 38.0f, 0.0f, pi * 0.22f, pi * 1.78f, true);
    auto icon = stroked (arc, 11.0f);
    juce::Path bar;
    bar.startNewSubPath (50.0f, 8.0f);
    bar.lineTo (50.0f, 52.0f);
    icon.addPath (stroked (bar, 11.0f));
    return icon;
}

// Non-zero winding keeps the centre filled where the two bars cross; with the even-odd rule used
// by the disk icons it would become a hole.
juce::Path plusIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 42.0f, 100.0f, 16.0f);
    p.addRectangle (42.0f, 0.0f, 16.0f, 100.0f);
    p.setUsingNonZeroWinding (true);
    return p;
}

juce::Path minusIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 42.0f, 100.0f, 16.0f);
    return p;
}

// The arrow head sits where the arc starts, at -0.55 pi, and points left. Redo is the same drawing
// flipped about x = 50: x becomes 100 - x, so a point at 14 moves to 86.
juce::Path undoIcon (bool mirrored)
{
    juce::Path arc;
    arc.addCentredArc (50.0f, 55.0f, 36.0f, 36.0f, 0.0f, -pi * 0.55f, pi * 0.75f, true);
    auto icon = stroked (arc, 10.0f);
    const auto tip = juce::Point<float> (50.0f, 55.0f).getPointOnCircumference (36.0f, -pi * 0.55f);
    juce::Path head;
    head.addTriangle (tip.translated (-4.0f, -20.0f), tip.translated (-4.0f, 20.0f), tip.translated (-26.0f, 0.0f));
    icon.addPath (head);

    if (mirrored)
        icon.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (100.0f, 0.0f));

    return icon;
}

// With the even-odd rule each nested rectangle inverts what is around it: the shutter and the
// label are holes in the disk, and the window inside the shutter is filled again.
juce::Path floppyIcon()
{
    juce::Path p;
    p.setUsingNonZeroWinding (false);
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (78.0f, 0.0f);
    p.lineTo (100.0f, 22.0f);
    p.lineTo (100.0f, 100.0f);
    p.lineTo (0.0f, 100.0f);
    p.closeSubPath();
    p.addRectangle (20.0f, 8.0f, 52.0f, 28.0f);   // shutter
    p.addRectangle (56.0f, 12.0f, 10.0f, 20.0f);  // the shutter's window
    p.addRectangle (16.0f, 56.0f, 68.0f, 36.0f);  // label
    return p;
}

// A smaller disk with a pencil across its cut-off corner: at 13 pixels a plus or any detail
// inside the disk merges with the label, so the difference has to be in the outline.
juce::Path saveAsIcon()
{
    juce::Path p;
    p.setUsingNonZeroWinding (false);
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (56.0f, 0.0f);
    p.lineTo (72.0f, 16.0f);
    p.lineTo (72.0f, 40.0f);
    p.lineTo (40.0f, 72.0f);
    p.lineTo (0.0f, 72.0f);
    p.closeSubPath();
    p.addRectangle (14.0f, 6.0f, 36.0f, 20.0f);   // shutter
    p.addRectangle (10.0f, 42.0f, 28.0f, 20.0f);  // label

    // Drawn lying along x with its point at the origin, then turned to point down-left.
    juce::Path pencil;
    pencil.startNewSubPath (0.0f, 0.0f);
    pencil.lineTo (20.0f, -10.0f);
    pencil.lineTo (78.0f, -10.0f);
    pencil.lineTo (78.0f, 10.0f);
    pencil.lineTo (20.0f, 10.0f);
    pencil.closeSubPath();
    pencil.addRectangle (84.0f, -10.0f, 14.0f, 20.0f); // the end, set off by a gap
    // The disk's cut-off edge lies on x + y = 112 and the pencil's nearer side on about x + y =
    // 120. They have to stay apart, since an overlap would be cut out by the even-odd rule.
    pencil.applyTransform (juce::AffineTransform::rotation (-0.25f * pi).translated (34.0f, 100.0f));
    p.addPath (pencil);
    return p;
}

// Even-odd filling cuts the three upright slots out of the body and the opening out of the handle,
// so both must lie inside the shapes that surround them.
juce::Path binIcon()
{
    juce::Path p;
    p.setUsingNonZeroWinding (false);
    p.addRectangle (0.0f, 14.0f, 100.0f, 10.0f);
    p.addRectangle (34.0f, 2.0f, 32.0f, 14.0f);
    p.addRectangle (42.0f, 8.0f, 16.0f, 6.0f);
    p.startNewSubPath (8.0f, 30.0f);
    p.lineTo (92.0f, 30.0f);
    p.lineTo (84.0f, 100.0f);
    p.lineTo (16.0f, 100.0f);
    p.closeSubPath();

    for (auto x : { 30.0f, 46.0f, 62.0f })
        p.addRectangle (x, 40.0f, 8.0f, 50.0f);

    return p;
}

juce::Path menuIcon()
{
    juce::Path p;

    for (auto y : { 8.0f, 42.0f, 76.0f })
        p.addRoundedRectangle (0.0f, y, 100.0f, 16.0f, 4.0f);

    return p;
}

// The text's position does not matter, although the baseline at 0 puts the letter at negative y:
// the button scales and centres whatever shape it is given.
juce::Path letterIcon (const juce::String& letter)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (getEmbeddedFont (100.0f).boldened(), letter, 0.0f, 0.0f);
    juce::Path p;
    glyphs.createPath (p);
    return p;
}

juce::Path copyIcon()
{
    juce::Path p;
    p.addRectangle (18.0f, 44.0f, 64.0f, 12.0f);
    p.addTriangle (0.0f, 50.0f, 26.0f, 26.0f, 26.0f, 74.0f);
    p.addTriangle (100.0f, 50.0f, 74.0f, 26.0f, 74.0f, 74.0f);
    return p;
}
} // namespace

//==============================================================================
ToolBarButton::ToolBarButton (const juce::String& name, const juce::Path& icon)
    : juce::ShapeButton (name, juce::Colours::white, juce::Colours::white, juce::Colours::white)
{
    setBorderSize (juce::BorderSize<int> (2));
    // The button keeps its own size and fits the icon into it with its proportions kept, less the
    // border. The icons' units are therefore only relative, and a larger border makes a smaller
    // icon.
    setShape (icon, false, true, true);
}

void ToolBarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour (findColour (juce::ComboBox::outlineColourId));
    // The half-pixel inset puts the one-pixel frame exactly on the outermost pixels instead of
    // blurring it over two; jmax keeps the size from going negative before the button has been
    // laid out.
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                        juce::jmax (0.0f, (float) getHeight() - 1.0f)),
                1.0f);
    juce::ShapeButton::paintButton (g, highlighted, down);
}

PowerButton::PowerButton() : juce::ShapeButton ("Power", juce::Colours::white, juce::Colours::white, juce::Colours::white)
{
    const juce::Colour on (0xff27a7de);
    setOnColours (on, on, on);
    shouldUseOnColours (true);
    setBorderSize (juce::BorderSize<int> (1));
    setShape (powerIcon(), false, true, true);
    // The state flips before the listeners hear of the click, so switchPower can read the wanted
    // value from the button.
    setClickingTogglesState (true);
}

//==============================================================================
ToolBar::ToolBar (PluginProcessor& p, PluginEditor& e) : catalogue (p), processor (p), editor (e)
{
    catalogue.onBeforeLoad = [this] { editor.closeAllPluginWindows(); };

    setColour (juce::Label::backgroundColourId, juce::Colour (0xff000000));

    struct Spec
    {
        const char* name;
        const char* tooltip;
        juce::Path icon;
        int border;
    };

    // Row i describes buttons[i], so the rows must stay in the order of the button indices. The
    // power row only holds its place: the loop below builds a PowerButton for it and reads nothing
    // from the row.
    const Spec specs[] = {
        { "Power", "", {}, 1 },
        { "+", "Next preset", plusIcon(), 2 },
        { "-", "Previous preset", minusIcon(), 6 },
        { "<", "Undo", undoIcon (false), 2 },
        { ">", "Redo", undoIcon (true), 2 },
        { "Save", "Save", floppyIcon(), 2 },
        { "Save As", "Save As", saveAsIcon(), 2 },
        { "Delete", "Delete", binIcon(), 2 },
        { "?", "Settings", menuIcon(), 2 },
        { "A", "Bank A", letterIcon ("A"), 3 },
        { "=>", "Copy selected bank to the other bank", copyIcon(), 3 },
        { "B", "Bank B", letterIcon ("B"), 3 },
    };

    for (size_t i = 0; i < (size_t) numButtons; ++i)
    {
        if (i == powerButton)
        {
            buttons[i] = std::make_unique<PowerButton>();
            continue;
        }

        auto button = std::make_unique<ToolBarButton> (specs[i].name, specs[i].icon);
        button->setBorderSize (juce::BorderSize<int> (specs[i].border));
        button->setTooltip (specs[i].tooltip);
        buttons[i] = std::move (button);
    }

    // A and B form a radio group: clicking one switches the other off, and clicking the one that
    // is on leaves it on.
    for (auto index : { bankAButton, bankBButton })
    {
        auto& bank = static_cast<juce::ShapeButton&> (getButton (index));
        const juce::Colour red (0xffff2f2f);
        bank.setOnColours (red, red, red);
        bank.shouldUseOnColours (true);
        bank.setClickingTogglesState (true);
        bank.setRadioGroupId (1);
    }

    getButton (bankAButton).setToggleState (true, juce::dontSendNotification);

    // An editor opened again shows the bank the last one showed, and the other bank's
    // preset. The current bank's preset is the state's own, as on a first opening: the host
    // may have loaded another state meanwhile.
    const auto& remembered = processor.getCompareBanks();

    if (remembered.remembered)
    {
        catalogue.setCurrentBank (remembered.currentBank);
        const auto other = 1 - catalogue.getCurrentBank();
        catalogue.setSelectedPath (other, remembered.presetPaths[other]);
        bankAWasOn = catalogue.getCurrentBank() == 0;
        // Both buttons are set by hand, because a radio group acts through the common parent and
        // the buttons have not been added to the bar yet.
        getButton (bankAButton).setToggleState (bankAWasOn, juce::dontSendNotification);
        getButton (bankBButton).setToggleState (! bankAWasOn, juce::dontSendNotification);
    }

    presetLabel.setColour (juce::Label::outlineColourId, juce::Colour (0xff555555));
    presetLabel.setJustificationType (juce::Justification::centred);
    // Has to follow the choice of bank above, since it gives the state's preset to the current
    // bank. It also builds the index, which the other bank's remembered path and the
    // setSelectedIndex calls below depend on.
    refreshPresetName();

    // When the state names no existing preset file, refreshPresetName shows "Default" without
    // selecting anything; index 0 makes the selection agree with the label.
    if (catalogue.getSelectedIndex() < 0)
        catalogue.setSelectedIndex (catalogue.getCurrentBank(), 0);

    // On a first opening bank B has nothing to show yet, so it starts on the default preset.
    if (! remembered.remembered)
        catalogue.setSelectedIndex (1, 0);

    addAndMakeVisible (presetLabel);
    presetLabel.addMouseListener (this, true);

    for (auto& button : buttons)
    {
        button->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff555555));
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // Called once directly so that the power button is right from the start and not only after the
    // first 100 ms.
    timerCallback();
    startTimer (100);
}

ToolBar::~ToolBar()
{
    stopTimer();

    // The catalogue goes away with the bar, so both banks' paths are handed to the processor.
    // Paths are kept instead of indices because the presets may be numbered differently at the
    // next opening.
    auto& remembered = processor.getCompareBanks();
    remembered.remembered = true;
    remembered.currentBank = catalogue.getCurrentBank();

    for (int bank : { 0, 1 })
        remembered.presetPaths[bank] = catalogue.getSelectedPath (bank);

    presetLabel.removeMouseListener (this);

    for (auto& button : buttons)
        button->removeListener (this);
}

void ToolBar::resized()
{
    // Neighbours overlap by one pixel so that their frames share a line: each step to the right is
    // a button's width less one. With a margin of 4 and a width of 30 the left group starts at 4,
    // 33, 62 and so on. The label and the three file buttons follow the same rule, counted from
    // the right edge; the odd constants 11, 2 and 1 come from these overlaps. A changed width or
    // an added button has to be carried through all the sums.
    const auto W = getWidth(), H = getHeight();
    constexpr auto m = margin, s = smallButtonWidth, L = largeButtonWidth;
    // Half of the inset goes above the buttons and half below: a ratio of 0.2 at a height of 40
    // gives y = 4 and h = 32. The power button ignores it and is a square of the full height.
    const auto y = juce::roundToInt (verticalInsetRatio * 0.5f * (float) H);
    const auto h = juce::roundToInt ((1.0f - verticalInsetRatio) * (float) H);

    getButton (powerButton).setBounds (W - m - H, 0, H, H);
    getButton (settingsButton).setBounds (m, y, s, h);
    getButton (previousButton).setBounds (m + s - 1, y, s, h);
    getButton (nextButton).setBounds (m + 2 * s - 2, y, s, h);
    getButton (undoButton).setBounds (m + 3 * s - 3, y, s, h);
    getButton (redoButton).setBounds (m + 4 * s - 4, y, s, h);
    getButton (bankAButton).setBounds (m + 5 * s - 5, y, s, h);
    getButton (copyButton).setBounds (m + 6 * s - 6, y, s, h);
    getButton (bankBButton).setBounds (m + 7 * s - 7, y, s, h);
    presetLabel.setBounds (m + 8 * s - 8, y, W + 11 - 8 * s - 3 * (m + L) - H, h);
    getButton (saveButton).setBounds (W + 2 - 3 * L - 2 * m - H, y, L, h);
    getButton (saveAsButton).setBounds (W + 1 - 2 * (m + L) - H, y, L, h);
    getButton (deleteButton).setBounds (W - 2 * m - L - H, y, L, h);
}

// Polls the parameter, which can change without a click, for instance through the host's
// automation. No notification is sent, or the update would come back through buttonClicked and
// write the parameter again. A product without a "power" parameter leaves the button alone.
void ToolBar::timerCallback()
{
    if (processor.getValueTreeState().getParameter ("power") != nullptr)
        getButton (powerButton).setToggleState (processor.getParameterValue ("power") >= 0.5f, juce::dontSendNotification);
}

// Takes the preset from the state's own property, not from the bank's selection, so it also
// follows a state that was loaded elsewhere. The index is rebuilt first, so that the path set
// below is looked up among the files now on the disk.
void ToolBar::refreshPresetName()
{
    const auto current = processor.getStateTree().getProperty (FrameworkText::currentPresetProperty).toString();
    catalogue.buildPresetTree (current, nullptr);

    // The absolute-path test comes before a File is made from the text, because JUCE's File
    // expects a full path and "Default" or a damaged value is not one. A preset file that has
    // since been removed also ends in the default name.
    if (current.isNotEmpty() && juce::File::isAbsolutePath (current) && juce::File (current).existsAsFile())
    {
        catalogue.setSelectedPath (catalogue.getCurrentBank(), juce::File (current).getFullPathName());
        showPresetName (PresetCatalogue::presetNameFromPath (current));
    }
    else
    {
        showPresetName (FrameworkText::defaultPresetName);
    }
}

void ToolBar::showPresetName (const juce::String& name)
{
    presetLabel.setText ("> " + name, juce::dontSendNotification);
}

// "Default" stands for the parameter defaults and is no file, so it is returned as it is; other
// paths are cut down to the file's name.
juce::String ToolBar::selectionName (int bank) const
{
    const auto path = catalogue.getSelectedPath (bank);
    return path == FrameworkText::defaultPresetName ? path : PresetCatalogue::presetNameFromPath (path);
}

void ToolBar::showNotice (const juce::String& message)
{
    editor.showInfoDialog (message, this);
}

void ToolBar::buttonClicked (juce::Button* button)
{
    // Done on every click, so that the folder is there before a chooser or a save needs it, even
    // if it was removed while the editor was open. The click is handled whether or not this
    // succeeds.
    catalogue.createUserPresetsFolder();

    if (button == &getButton (saveAsButton))
        showSaveAsChooser();
    else if (button == &getButton (saveButton))
        saveSelectedPreset();
    else if (button == &getButton (deleteButton))
        confirmDeletion();
    else if (button == &getButton (nextButton))
        stepPreset (1);
    else if (button == &getButton (previousButton))
        stepPreset (-1);
    else if (button == &getButton (settingsButton))
        editor.showSideView();
    else if (button == &getButton (undoButton))
        processor.getUndoManager().undo();
    else if (button == &getButton (redoButton))
        processor.getUndoManager().redo();
    else if (button == &getButton (bankAButton) || button == &getButton (bankBButton))
        switchBank();
    else if (button == &getButton (copyButton))
        copyBank();
    else if (button == &getButton (powerButton))
        switchPower();
}

void ToolBar::mouseDown (const juce::MouseEvent& event)
{
    // The bar also receives clicks on its own background here, so only those on the label open the
    // browser.
    if (event.eventComponent == &presetLabel)
        showPresetBrowser();
}

//==============================================================================
void ToolBar::selectPreset (int index)
{
    // The label changes only after a successful load. A failed one leaves the state and the
    // selection as they were, so the old name is still the right one.
    switch (catalogue.selectPreset (index))
    {
        case PresetCatalogue::Result::done:
            showPresetName (catalogue.getPresetName (index));
            break;

        case PresetCatalogue::Result::failed:
            showNotice ("Couldn't load the preset \"" + catalogue.getPresetName (index) + "\"!");
            break;

        case PresetCatalogue::Result::nothing:
            break;
    }
}

void ToolBar::stepPreset (int step)
{
    const auto count = catalogue.getNumPresets();

    if (count <= 0)
        return;

    // Steps wrap at both ends. With 10 entries, next from 9 gives 10 and becomes 0, and previous
    // from 0 gives -1 and becomes 9. With nothing selected the index is -1, so next arrives at 0
    // by itself, while previous gives -2 and goes to 9.
    auto index = catalogue.getSelectedIndex() + step;

    if (step > 0 && (index >= count || index < 0))
        index = 0;
    else if (step < 0 && (index < 0 || index >= count))
        index = count - 1;

    selectPreset (index);
}

void ToolBar::saveSelectedPreset()
{
    // The default and the factory presets give Result::nothing, so Save passes over them without a
    // message.
    if (catalogue.saveSelectedPreset() == PresetCatalogue::Result::failed)
        showNotice ("Couldn't save the preset \"" + selectionName (catalogue.getCurrentBank()) + "\"!");
}

FileChooserComponent* ToolBar::showSaveAsChooser()
{
    auto* chooser = new FileChooserComponent (
        FrameworkText::saveAsButton, "Choose a folder and type the preset's name.",
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::warnAboutOverwriting,
        catalogue.getUserPresetsFolder(),
        [this] (FileChooserComponent* shown, void*, bool accepted)
        {
            if (! accepted)
                return;

            // Read while the chooser lives: saving may show a notice, which replaces it.
            const auto path = shown->getFileName();

            if (path.isNotEmpty())
                savePresetAs (juce::File (path));
        },
        nullptr, "*" + FrameworkText::presetFileExtension);

    // Gives the chooser the naming rule that savePresetAs applies, so both work with the same
    // file: a typed "Lead v1.2" means "Lead v1.2.xml".
    chooser->setSavedFileRule ([] (const juce::File& file) { return PresetCatalogue::presetFileFor (file); });
    editor.showDialog (chooser);
    return chooser;
}

void ToolBar::savePresetAs (const juce::File& file)
{
    // Needed only for the name shown; the catalogue is given the chosen file and applies the same
    // rule itself. Choosing "Lead.txt" thus shows "Lead", the name of the file really written.
    const auto target = PresetCatalogue::presetFileFor (file);

    switch (catalogue.savePresetAs (file))
    {
        case PresetCatalogue::Result::done:
            showPresetName (PresetCatalogue::presetNameFromPath (target.getFullPathName()));
            break;

        case PresetCatalogue::Result::failed:
            showNotice ("Couldn't save the preset \"" + PresetCatalogue::presetNameFromPath (target.getFullPathName()) + "\"!");
            break;

        case PresetCatalogue::Result::nothing:
            break;
    }
}

void ToolBar::confirmDeletion()
{
    const auto index = catalogue.getSelectedIndex();

    // The order of the tests matters: 0 and -1 are both below the first user index too, so they
    // have to be dealt with before the factory test or they would be reported as factory presets.
    if (index == 0)
    {
        showNotice ("It's not possible to delete the DEFAULT preset!");
        return;
    }

    if (index < 0)
        return;

    if (index < catalogue.getFirstUserPresetIndex())
    {
        showNotice ("It's not possible to delete the FACTORY preset!");
        return;
    }

    // The answer arrives after this method has returned, so the path and the name are copied into
    // the callback. The path decides whether the preset is still the one asked about, the name is
    // for the message.
    const auto path = catalogue.getSelectedPath();
    const auto name = PresetCatalogue::presetNameFromPath (path);

    editor.showMessageDialog (questionAlertIcon, "Are you sure you want to delete the preset \"" + name + "\"?", "Ok",
                              "Cancel",
                              [this, path, name] (void*, void*, int result)
                              {
                                  // Only the preset the question named: a program change while
                                  // it was asked may have selected another one.
                                  if (result != 1 || catalogue.getSelectedPath() != path)
                                      return;

                                  if (catalogue.deleteSelectedPreset() == PresetCatalogue::Result::failed)
                                      showNotice ("Couldn't move the preset \"" + name + "\" to the trash!");
                              },
                              this);
}

ListPresetsView* ToolBar::showPresetBrowser()
{
    auto* browser = new ListPresetsView ([this] (ListTreeView* view, void*)
                                         {
                                             // An item's id is its index in the catalogue, which
                                             // holds only for the build that filled this tree.
                                             if (view->clickedItem != nullptr)
                                                 selectPreset (view->clickedItem->itemId);
                                         },
                                         this);

    const auto current = catalogue.getSelectedPath();
    // Fills the browser's root from a fresh read of the disk and returns the folder that holds the
    // current preset. It has to come before refresh, which needs the rows and the folder to show;
    // without such a folder the browser opens at the root.
    auto* folder = catalogue.buildPresetTree (current, &browser->root);
    browser->presetsFolder = catalogue.getUserPresetsFolder();
    browser->currentFolder = folder != nullptr ? folder : &browser->root;
    browser->refresh();
    browser->list.updateContent();
    editor.showDialog (browser);
    return browser;
}

//==============================================================================
void ToolBar::switchBank()
{
    const auto aIsOn = getButton (bankAButton).getToggleState();

    // Both buttons report here, and a click on the bank already shown changes nothing. Only a real
    // change of A's state gets past this test; a second swap for the same click would bring the
    // old bank straight back.
    if (aIsOn == bankAWasOn)
        return;

    editor.closeAllPluginWindows();
    // The catalogue changes bank first, because the label and the path written after the swap are
    // both read from the current bank. That write waits for swapCompareState, which exchanges the
    // state it goes into, and passes no undo manager, so it is not an undo step.
    catalogue.setCurrentBank (aIsOn ? 0 : 1);
    showPresetName (selectionName (catalogue.getCurrentBank()));
    processor.swapCompareState();

    // The state that comes back names the preset its bank shows (a bank never filled before
    // comes back as the defaults, still naming the other bank's preset).
    if (const auto path = catalogue.getSelectedPath(); path.isNotEmpty())
        processor.getStateTree().setProperty (FrameworkText::currentPresetProperty, path, nullptr);

    bankAWasOn = aIsOn;
}

void ToolBar::copyBank()
{
    // The current bank, its state and the label stay as they are; 1 - bank names the other bank, 1
    // for 0 and 0 for 1.
    processor.storeCompareState();

    // The other bank now holds this state, so it shows (and saves to) this bank's preset.
    catalogue.setSelectedPath (1 - catalogue.getCurrentBank(), catalogue.getSelectedPath());
}

void ToolBar::switchPower()
{
    auto& state = processor.getValueTreeState();
    auto* power = state.getParameter ("power");

    if (power == nullptr)
        return;

    // Starts a new transaction so that undo takes back the power switch alone and not the edit
    // before it as well.
    if (state.undoManager != nullptr)
        state.undoManager->beginNewTransaction();

    // The gesture tells the host that the user is moving the parameter, which it needs to record
    // automation properly; each begin must have its end. The value is normalised, so 1 is on and 0
    // is off, matching the 0.5 threshold in timerCallback.
    power->beginChangeGesture();
    power->setValueNotifyingHost (getButton (powerButton).getToggleState() ? 1.0f : 0.0f);
    power->endChangeGesture();
}
} // namespace BA
