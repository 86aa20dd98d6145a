/*
 * Shows one dialog at a time over an owner component and reports which button closed it.
 * ManageDialogComponent owns the dialog and lets the owner's resized() size it; DialogComponent
 * centres a DialogView, which owns the content and the buttons. A click travels from the button to
 * DialogComponent::buttonClicked, which hides the dialog and then calls the callback. The hidden
 * dialog stays in memory until another replaces it or the manager ends, so a callback may itself
 * show the next one.
 */
#include "Dialogs.h"

#include "AlertIcons.h"

#include <cmath>

namespace BA
{
namespace
{
/** Nearest integer, a half going to the even neighbour. */
int nearestEven (double value)
{
    // Relies on the default floating-point rounding mode: 12.5 gives 12 and 13.5 gives 14.
    return (int) std::nearbyint (value);
}
} // namespace

// The owner's look is read once, here, so the owner's Component base must already be constructed.
// A later change of the owner's look arrives only through setDialogLookAndFeel.
ManageDialogComponent::ManageDialogComponent (juce::Component* ownerComponent)
    : owner (ownerComponent), dialogLookAndFeel (ownerComponent != nullptr ? &ownerComponent->getLookAndFeel() : nullptr)
{
}

ManageDialogComponent::~ManageDialogComponent()
{
    if (dialog != nullptr)
        dialog->setLookAndFeel (nullptr);

    dialog.reset();
}

void ManageDialogComponent::showDialog (juce::Component* component)
{
    if (component == nullptr)
        return;

    // The held dialog may be the one whose callback is running now: it is deleted here,
    // and the dialog code never touches itself after calling out (DialogComponent::buttonClicked).
    dialog.reset (component);

    if (dialogLookAndFeel != nullptr && &component->getLookAndFeel() != dialogLookAndFeel)
        component->setLookAndFeel (dialogLookAndFeel);

    if (owner != nullptr)
    {
        owner->addAndMakeVisible (component);
        component->toFront (false);
        // No bounds are set in this method: the owner's resized() must call resizeDialog, or a new
        // component keeps its empty size and stays invisible.
        owner->resized();
    }
}

void ManageDialogComponent::showMessageDialog (int iconType, const juce::String& message,
                                               const juce::String& firstButtonText,
                                               const juce::String& secondButtonText, DialogResultCallback callback,
                                               void* userData)
{
    showDialog (new DialogComponent (new MsgBoxComponent (message, iconType), firstButtonText, secondButtonText, 2,
                                     userData, std::move (callback)));
}

void ManageDialogComponent::showInfoDialog (const juce::String& message, void* userData)
{
    // With an empty callback, a click on the button just hides the notice.
    showDialog (new DialogComponent (new MsgBoxComponent (message, warningAlertIcon), "Ok", {}, 1, userData, {}));
}

void ManageDialogComponent::resizeDialog (int width, int height)
{
    if (dialog != nullptr)
        dialog->setBounds (0, 0, width, height);
}

// Applies to the held dialog at once and to those shown later. Null clears the dialog's own look,
// so it inherits from its parents again, and showDialog then sets none.
void ManageDialogComponent::setDialogLookAndFeel (juce::LookAndFeel* lookAndFeel)
{
    dialogLookAndFeel = lookAndFeel;

    if (dialog != nullptr && &dialog->getLookAndFeel() != lookAndFeel)
        dialog->setLookAndFeel (lookAndFeel);
}

//==============================================================================
DialogView::DialogView (juce::Component* c, juce::Button::Listener* l) : content (c), listener (l)
{
    if (content != nullptr)
        addAndMakeVisible (*content);
}

DialogView::~DialogView()
{
    // The content is deleted with this view, so the raw pointer kept in DialogComponent is valid
    // only as long as the view is.
    removeAllChildren();
    buttons.clear();
    content.reset();
}

void DialogView::addButton (const juce::String& text, int index)
{
    auto* button = buttons.add (new juce::TextButton (text));
    // Without a command manager the click triggers no command; the ID merely carries the index
    // that buttonClicked reads back.
    button->setCommandToTrigger (nullptr, index, false);
    button->setEnabled (true);
    button->addListener (listener);
    addAndMakeVisible (button);
}

void DialogView::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

// Buttons are placed from the right in the order they were added. In a 600 x 250 box the margin is
// 16 and a button 120 x 25, so the first sits at x 464, the second at x 344, both at y 209, and
// the content gets 568 x 177.
void DialogView::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto margin = nearestEven (w * 0.027);
    const auto buttonHeight = nearestEven (h * 0.1);
    const auto buttonWidth = nearestEven (w * 0.2);

    if (content != nullptr)
        content->setBounds (margin, margin, w - 2 * margin, h - 3 * margin - buttonHeight);

    for (int k = 1; k <= buttons.size(); ++k)
        buttons[k - 1]->setBounds (w - k * buttonWidth - margin, h - buttonHeight - margin, buttonWidth, buttonHeight);
}

//==============================================================================
DialogComponent::DialogComponent (juce::Component* c, const juce::String& firstButtonText,
                                  const juce::String& secondButtonText, int buttonCount, void* data,
                                  DialogResultCallback callback)
    : content (c), userData (data), view (std::make_unique<DialogView> (c, this)), onResult (std::move (callback))
{
    addAndMakeVisible (*view);

    if (buttonCount == 1)
    {
        view->addButton (firstButtonText, 0);
    }
    else if (buttonCount == 2)
    {
        // Added first, so it takes the rightmost place.
        view->addButton (secondButtonText, 0);
        view->addButton (firstButtonText, 1);
    }
}

DialogComponent::~DialogComponent()
{
    onResult = nullptr;
    view.reset();
}

juce::Rectangle<int> DialogComponent::boxBounds (int width, int height)
{
    const auto w = (double) width, h = (double) height;
    constexpr auto k = 5.0 / 12.0;
    double boxWidth, boxHeight;

    // An area flatter than 5:12 is limited by its height, any other by its width. 600 x 200 has
    // ratio 0.33, so the box is 160 high and 384 wide, at (108, 20); 800 x 600 would allow 720
    // wide, is capped at 600 x 250 and lands at (100, 175). Testing the width first avoids a
    // division by zero, and a zero width gives an empty box.
    if (w > 0.0 && h / w < k)
    {
        boxHeight = juce::jlimit (0.0, 250.0, 0.8 * h);
        boxWidth = boxHeight / k;
    }
    else
    {
        boxWidth = juce::jlimit (0.0, 600.0, 0.9 * w);
        boxHeight = boxWidth * k;
    }

    return { nearestEven (w / 2.0 - boxWidth / 2.0), nearestEven (h / 2.0 - boxHeight / 2.0), nearestEven (boxWidth),
             nearestEven (boxHeight) };
}

void DialogComponent::resized()
{
    view->setBounds (boxBounds (getWidth(), getHeight()));
}

void DialogComponent::buttonClicked (juce::Button* button)
{
    setVisible (false);

    // The callback may show another dialog through the manager that owns this one, which
    // deletes this dialog while the callback runs: call a copy, with copies of what it is
    // given, and touch nothing of this object afterwards.
    auto callback = onResult;
    auto* data = userData;
    // Passed on as void* made from a juce::Component*, so a callback must cast back to that type
    // before any derived one. It dies with this dialog: read from it before showing another.
    auto* shownContent = content;
    const auto index = button->getCommandID();

    if (callback)
        callback (data, shownContent, index);
}
} // namespace BA
