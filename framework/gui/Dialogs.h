#pragma once

#include "MessageBoxes.h"

#include <functional>
#include <memory>

namespace BA
{
/** Called when a framed dialog's button is clicked: (user data, content, button index). */
using DialogResultCallback = std::function<void (void* userData, void* content, int buttonIndex)>;

/** Mixed into a component that shows dialogs over itself, one at a time. It owns the
    dialog shown now or last; showing the next one deletes it, and so does the manager's
    end. Its owner's resized() calls resizeDialog so that a dialog always covers it. */
class ManageDialogComponent
{
public:
    explicit ManageDialogComponent (juce::Component* owner);
    virtual ~ManageDialogComponent();

    /** Takes ownership of the component and shows it over the whole owner, replacing (and
        deleting) the dialog held so far. Null changes nothing. */
    void showDialog (juce::Component* component);
    void showDialog (std::unique_ptr<juce::Component> component) { showDialog (component.release()); }

    /** A framed message box with two buttons: the first text reports 1, the second 0. */
    void showMessageDialog (int iconType, const juce::String& message, const juce::String& firstButtonText,
                            const juce::String& secondButtonText, DialogResultCallback callback, void* userData);

    /** A framed notice with the warning icon and one "Ok" button, no callback. */
    void showInfoDialog (const juce::String& message, void* userData);

    void resizeDialog (int width, int height);
    void setDialogLookAndFeel (juce::LookAndFeel* lookAndFeel);

    /** The dialog shown now or last (it may be hidden), or null. */
    juce::Component* getDialog() const noexcept { return dialog.get(); }
    juce::Component* getDialogOwner() const noexcept { return owner; }

protected:
    juce::Component* const owner;
    juce::LookAndFeel* dialogLookAndFeel;
    std::unique_ptr<juce::Component> dialog;

private:
    JUCE_DECLARE_NON_COPYABLE (ManageDialogComponent)
};

/** The framed box of a dialog: the content over one or two buttons at its bottom right. */
class DialogView : public juce::Component
{
public:
    DialogView (juce::Component* content, juce::Button::Listener* listener);
    ~DialogView() override;

    /** A button whose index is reported when it is clicked. */
    void addButton (const juce::String& text, int index);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::unique_ptr<juce::Component> content;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::Button::Listener* listener;
};

/** A framed dialog: a dark layer over the owner with a centred box (DialogView). A button
    click hides the dialog and then reports the button's index to the callback; it stays
    owned by its manager until the next dialog replaces it. */
class DialogComponent : public TransparentBackground,
                        public juce::Button::Listener
{
public:
    /** One button: the first text at index 0. Two: the second text at index 0 (right),
        the first at index 1 (left of it). Other counts: no button. */
    DialogComponent (juce::Component* content, const juce::String& firstButtonText, const juce::String& secondButtonText,
                     int buttonCount, void* userData, DialogResultCallback callback);
    ~DialogComponent() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}

    /** The box for an area: aspect 5:12 (height:width), at most 600 x 250, centred. */
    static juce::Rectangle<int> boxBounds (int width, int height);

    juce::Component* content;
    void* userData;
    std::unique_ptr<DialogView> view;
    DialogResultCallback onResult;
};
} // namespace BA
