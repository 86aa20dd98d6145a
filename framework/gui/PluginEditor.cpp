/*
 * Builds and lays out the frame shared by the editors and, in plug-ins, keeps the editor's size in
 * the processor's state tree. Construction only registers with the processor; initialiseEditor
 * then creates the children through virtual factories and applies the size, stored or given. From
 * then on each resize lays the children out and writes the size back. A change message from the
 * processor refreshes the preset name in the tool bar. The OpenGL variant adds a few timed
 * repaints after each resize.
 */
#include "PluginEditor.h"

#include "EmbeddedTypeface.h"
#include "ListSideView.h"
#include "ToolBar.h"

#include <framework/PluginProcessor.h>

namespace BA
{
namespace
{
const juce::Identifier lastUIWidth { "lastUIWidth" };
const juce::Identifier lastUIHeight { "lastUIHeight" };

/** A stored editor dimension that can be one: a whole number of pixels within reason.
    Anything else (0, negative, absurdly large, not a number) is ignored. */
std::optional<int> readStoredSize (const juce::var& value)
{
    // A property that was never stored reads as void, so the caller's own size stands.
    if (value.isVoid() || value.isUndefined())
        return std::nullopt;

    double number = 0.0;

    if (value.isString())
    {
        // State that has been through XML comes back as strings, so numbers are accepted as text
        // too.
        const auto text = value.toString().trim();

        // getDoubleValue would read "800px" as 800; the character check turns such text away
        // before that.
        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return std::nullopt;

        number = text.getDoubleValue();
    }
    else if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        number = (double) value;
    }
    else
    {
        return std::nullopt;
    }

    // NaN passes both comparisons, hence the separate finite test. The range is checked before the
    // cast, because converting a double that does not fit an int is undefined.
    if (! std::isfinite (number) || number < 1.0 || number > PluginEditor::largestStoredSize)
        return std::nullopt;

    // Fractions are cut off: 812.6 becomes 812.
    return (int) number;
}
} // namespace

//==============================================================================
Panel::Panel (int placementFlags, int toolBarHeightOfEditor, float headerRatioOfEditor, PluginEditor& owner)
    : placement (placementFlags), toolBarHeight (toolBarHeightOfEditor), headerRatio (headerRatioOfEditor), editor (owner)
{
}

Panel::~Panel() = default;

void Panel::paint (juce::Graphics& g)
{
    if (image.isValid())
    {
        // The picture leaves out the header's share of the editor: in a panel of 200 with an
        // editor of 600 and a ratio of 0.1, it is 140 high.
        const auto h = getHeight() - juce::roundToInt ((float) editor.getHeight() * headerRatio);
        g.drawImage (image, juce::Rectangle<int> (0, 0, getWidth(), juce::jmax (0, h)).toFloat(),
                     juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        g.fillAll (fillColour);
    }
}

void Panel::resized()
{
    if (panelView == nullptr)
        return;

    // Margins are fractions taken off both sides: 0.1 of a width of 500 puts the view at 50, 400
    // wide.
    const auto w = (float) getWidth(), h = (float) getHeight();
    panelView->setViewArea (w * marginX, h * marginY, (1.0f - 2.0f * marginX) * w, (1.0f - 2.0f * marginY) * h, placement);
}

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p), ManageDialogComponent (this), processor (p)
{
    // Every font of the module that names no typeface resolves to the embedded one.
    getEmbeddedTypeface();
    processor.addChangeListener (this);
}

PluginEditor::~PluginEditor()
{
    // The processor outlives its editor, so it must not keep a pointer to it.
    processor.removeChangeListener (this);
    destroyUI();
    backgroundImage = {};
}

// Can run twice, from a product's destructor and again from this class's: resetting an empty
// pointer does nothing. The looks are taken off first, while the children still exist.
void PluginEditor::destroyUI()
{
    setLookAndFeel (nullptr);
    setDialogLookAndFeel (nullptr);
    panel.reset();
    mainView.reset();
    toolBar.reset();
}

// Calls virtual factories, so it must run after construction: from this class's constructor the
// calls would not reach a product's overrides.
void PluginEditor::createUI()
{
    setBufferedToImage (true);
    setResizable (true, true);

    mainView.reset (createMainView());
    // The panel copies the height and the ratio, so values set on the editor later do not reach
    // it.
    panel = std::make_unique<Panel> (juce::RectanglePlacement::centred, toolBarHeight, headerRatio, *this);
    toolBar.reset (createToolBar());

    // The order of adding is the stacking order, with the tool bar on top. A factory may return
    // null, and that child is left out.
    for (auto* child : { static_cast<juce::Component*> (mainView.get()), static_cast<juce::Component*> (panel.get()),
                         toolBar.get() })
        if (child != nullptr)
            addAndMakeVisible (child);

    panel->panelView.reset (createPanelView());

    if (panel->panelView != nullptr)
        panel->addAndMakeVisible (*panel->panelView);

    setLookAndFeel (&barLookAndFeel);
    setDialogLookAndFeel (&barLookAndFeel);
}

// The children come first, so that the resize caused by the new size lays them out.
void PluginEditor::initialiseEditor (int width, int height)
{
    createUI();
    setConstrainedSize (width, height);
}

bool PluginEditor::storesSizeInState() const
{
    return ! processor.isPluginHost();
}

void PluginEditor::setConstrainedSize (int width, int height)
{
    if (storesSizeInState())
    {
        const auto state = processor.getStateTree();

        // Width and height are judged separately: a damaged height leaves a valid stored width in
        // force.
        if (const auto stored = readStoredSize (state.getProperty (lastUIWidth)))
            width = *stored;

        if (const auto stored = readStoredSize (state.getProperty (lastUIHeight)))
            height = *stored;
    }

    // Set before the bounds, so that the resize they cause already stores the size.
    sizeRestored = true;
    setBoundsConstrained ({ 0, 0, juce::jmax (0, width), juce::jmax (0, height) });
}

juce::Component* PluginEditor::createToolBar()
{
    return new ToolBar (processor, *this);
}

ImageResizeView* PluginEditor::createMainView()
{
    return new ImageResizeView (nullptr, &processor, 2.0f);
}

ImageResizeView* PluginEditor::createPanelView()
{
    return new ImageResizeView (nullptr, &processor, 2.0f);
}

// No side menu by default, which makes showSideView do nothing.
ListSideView* PluginEditor::createSideView()
{
    return nullptr;
}

void PluginEditor::showSideView()
{
    if (auto* side = createSideView())
        showDialog (side);
}

void PluginEditor::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void PluginEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    auto a = 0;

    if (toolBar != nullptr)
    {
        toolBar->setBounds (0, 0, w, toolBarHeight);
        a = toolBarHeight;
    }

    // With h = 624, a bar of 24, a header ratio of 0.25 and a panel ratio of 0.1, d is 156 and p
    // is 60: the panel spans 120 to 180, and the main view takes the 444 pixels from there down.
    const auto d = juce::roundToInt ((float) h * headerRatio);
    const auto p = juce::roundToInt ((float) (h - a) * panelRatio);

    if (panel != nullptr)
        panel->setBounds (0, a + d - p, w, p);

    resizeDialog (w, h);

    if (mainView != nullptr)
        mainView->setViewArea ((float) w * mainViewMargin, (float) (d + a), (1.0f - 2.0f * mainViewMargin) * (float) w,
                               (float) (h - d - a), mainViewPlacement);

    if (storesSizeInState() && sizeRestored)
    {
        // A ValueTree is a handle to shared data, so setting properties on this local changes the
        // tree it refers to.
        auto state = processor.getStateTree();

        if (state.isValid())
        {
            state.setProperty (lastUIWidth, w, nullptr);
            state.setProperty (lastUIHeight, h, nullptr);
        }
    }
}

// The tool bar is cast as well, since createToolBar may return another component or null.
void PluginEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (dynamic_cast<PluginProcessor*> (source) != nullptr)
        if (auto* bar = dynamic_cast<ToolBar*> (toolBar.get()))
            bar->refreshPresetName();
}

//==============================================================================
PluginEditorOpenGL::PluginEditorOpenGL (PluginProcessor& p) : PluginEditor (p)
{
    openGLContext.attachTo (*this);
}

PluginEditorOpenGL::~PluginEditorOpenGL()
{
    // The timer and the context both act on the editor, so they are ended while it is still whole.
    stopTimer();
    openGLContext.detach();
}

void PluginEditorOpenGL::resized()
{
    // A resize during a running series starts it over.
    startTimer (200);
    repaintCountdown = 4;
    PluginEditor::resized();
}

void PluginEditorOpenGL::timerCallback()
{
    repaint();

    // The count goes 4, 3, 2, 1, 0, and the tick that finds 0 repaints once more and stops, about
    // a second after the last resize.
    if (repaintCountdown < 1)
        stopTimer();
    else
        --repaintCountdown;
}

void PluginEditorOpenGL::setConstrainedSize (int width, int height)
{
    PluginEditor::setConstrainedSize (width, height);
}
} // namespace BA
