/*
 * Shows a file browser with action buttons and turns the user's choice into one callback.
 * Selection changes from the browser pass through selectionChanged, which decides which buttons
 * can be used. The action button and a double click lead to accept, which in save mode may first
 * put a confirmation over the chooser; that answer, Cancel and a direct accept end in finish,
 * which hides the chooser and reports. Creating and deleting folders runs through dialogs of the
 * same kind but leaves the chooser open and refreshes the browser.
 */
#include "FileChooserComponent.h"

#include "AlertIcons.h"

#include <framework/Platform.h>

#include <sys/stat.h>

namespace BA
{
namespace
{
/** Whether anything is at the path, a dangling symbolic link included: saving there would
    replace it. */
bool somethingExistsAt (const juce::File& file)
{
    // lstat looks at the link itself, while stat would follow a dangling link, fail and report the
    // path as free. The empty File, meaning nothing chosen, is ruled out first.
    struct stat info {};
    return file != juce::File() && lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

/** A message box whose text may take several lines (a full path and a question): the label
    spans the content's height beside the icon instead of one 20-pixel line. */
class LongMessageBox : public MsgBoxComponent
{
public:
    using MsgBoxComponent::MsgBoxComponent;

    void resized() override
    {
        // The base layout has to run first, since the label's left edge is read from it.
        MsgBoxComponent::resized();
        const auto left = label.getX() + 8;
        label.setBounds (left, 0, juce::jmax (0, getWidth() - left), getHeight());
        // At a scale of 1 JUCE doesn't squeeze the glyphs to make a long path fit.
        label.setMinimumHorizontalScale (1.0f);
    }
};

// A kind that can't be chosen gets an empty pattern, which matches nothing: canSelectFiles alone
// with "*.wav" gives "*.wav" for files and an empty pattern for folders.
juce::WildcardFileFilter makeFilter (int flags, const juce::String& filePatterns)
{
    const auto files = (flags & juce::FileBrowserComponent::canSelectFiles) != 0;
    const auto folders = (flags & juce::FileBrowserComponent::canSelectDirectories) != 0;
    return { files ? filePatterns : juce::String(), folders ? "*" : juce::String(), {} };
}
} // namespace

//==============================================================================
NewFolderContainer::NewFolderContainer()
{
    addAndMakeVisible (nameBox);
    addAndMakeVisible (nameLabel);
    nameLabel.setText ("Folder Name :", juce::dontSendNotification);
    // The label sits to the left of the box and follows it, in the 100 pixels that resized keeps
    // free there.
    nameLabel.attachToComponent (&nameBox, true);
    nameBox.setMultiLine (false);
    nameBox.setSelectAllWhenFocused (true);
    nameBox.setSize (100, 100);
}

NewFolderContainer::~NewFolderContainer() = default;

void NewFolderContainer::mouseDown (const juce::MouseEvent&)
{
    setWantsKeyboardFocus (true);
}

void NewFolderContainer::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void NewFolderContainer::resized()
{
    // The box starts at half height: a 300 by 80 container puts it at (100, 40), 200 wide and 24
    // high.
    nameBox.setBounds (100, juce::roundToInt (getHeight() / 2.0), getWidth() - 100, 24);
}

//==============================================================================
FileChooserComponent::FileChooserComponent (const juce::String& title, const juce::String& instructionText, int browserFlags,
                                            const juce::File& initialFileOrFolder, FileChooserCallback callback,
                                            void* data, const juce::String& filePatterns)
    : juce::Component (title),
      ManageDialogComponent (this),
      userData (data),
      fileFilter (makeFilter (browserFlags, filePatterns)),
      browser (browserFlags, initialFileOrFolder, &fileFilter, nullptr),
      instructions (instructionText),
      onResult (std::move (callback))
{
    // The browser keeps a pointer to fileFilter, so the header must declare the filter before the
    // browser: it is then built first and destroyed last.
    okButton.setButtonText (browser.getActionVerb());
    okButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));

    okButton.onClick = [this] { accept(); };
    cancelButton.onClick = [this] { finish (false); };
    newFolderButton.onClick = [this] { showNewFolderDialog(); };
    deleteFolderButton.onClick = [this] { showDeleteFolderDialog(); };

    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (browser);
    browser.setSize (100, 100);
    // Both folder buttons start hidden; selectionChanged decides whether they appear.
    addChildComponent (newFolderButton);
    addChildComponent (deleteFolderButton);

    browser.addListener (this);
    // The browser chose its initial file before this listener was added, so the button states are
    // set once by hand.
    selectionChanged();
}

FileChooserComponent::~FileChooserComponent()
{
    browser.removeListener (this);
}

void FileChooserComponent::setSavedFileRule (std::function<juce::File (const juce::File&)> rule)
{
    savedFileRule = std::move (rule);
}

juce::File FileChooserComponent::getResultFile() const
{
    // The rule applies to a file name in save mode only; an empty choice or a folder passes
    // through unchanged. With a rule that adds ".wav", a typed "song" comes back as "song.wav",
    // and both the overwrite check and the callback see that name.
    const auto selected = browser.getSelectedFile (0);

    if (browser.isSaveMode() && savedFileRule && selected != juce::File() && ! selected.isDirectory())
        return savedFileRule (selected);

    return selected;
}

juce::String FileChooserComponent::getFileName() const
{
    if (browser.getNumSelectedFiles() > 0 || browser.currentFileIsValid())
        return getResultFile().getFullPathName();

    return {};
}

//==============================================================================
void FileChooserComponent::selectionChanged()
{
    okButton.setEnabled (browser.currentFileIsValid());

    // Folders can be made or deleted only in save mode and while the browser's root exists; Delete
    // also needs a highlighted folder.
    const auto folderTools = browser.isSaveMode() && browser.getRoot().isDirectory();
    newFolderButton.setVisible (folderTools);
    deleteFolderButton.setVisible (folderTools);
    deleteFolderButton.setEnabled (browser.getHighlightedFile().isDirectory());
}

void FileChooserComponent::fileDoubleClicked (const juce::File&)
{
    // The button state is brought up to date first, so that a double click on something that can't
    // be accepted does nothing.
    selectionChanged();

    // triggerClick posts the click instead of calling accept here, so the browser's listener call
    // has returned before the chooser can be deleted by its callback.
    if (okButton.isEnabled())
        okButton.triggerClick();
}

void FileChooserComponent::accept()
{
    if (browser.isSaveMode())
    {
        // The check uses the name after the saved-file rule, not the typed one.
        const auto file = getResultFile();

        if (somethingExistsAt (file))
        {
            const auto message = juce::String (overwriteQuestion).replace ("FLNM", file.getFullPathName());
            // Answer 1 accepts. Any other answer finishes the whole chooser with accepted = false;
            // it doesn't return to the browser.
            showDialog (new DialogComponent (new LongMessageBox (message, warningAlertIcon), "Overwrite", "Cancel", 2, this,
                                             [this] (void*, void*, int index) { finish (index == 1); }));
            // The dialog answers later through its callback, so falling through would report
            // success before the user has decided.
            return;
        }
    }

    finish (true);
}

void FileChooserComponent::finish (bool accepted)
{
    setVisible (false);

    // Copied to locals because the callback may delete the chooser, and with it the onResult
    // member that would still be running.
    auto callback = onResult;
    auto* data = userData;

    if (callback)
        callback (this, data, accepted);
}

//==============================================================================
void FileChooserComponent::showNewFolderDialog()
{
    if (! browser.getRoot().isDirectory())
        return;

    showDialog (new DialogComponent (new NewFolderContainer(), "Create Folder", "Cancel", 2, this,
                                     [this] (void*, void* content, int index)
                                     {
                                         if (index == 1)
                                             createFolder (static_cast<NewFolderContainer*> (content)->nameBox.getText());
                                     }));

    // The name box can take the keyboard only once it is on screen, hence after showDialog. The
    // casts leave the focus alone when no such dialog is up.
    if (auto* shown = dynamic_cast<DialogComponent*> (getDialog()))
        if (auto* container = dynamic_cast<NewFolderContainer*> (shown->content))
            container->nameBox.grabKeyboardFocus();
}

void FileChooserComponent::createFolder (const juce::String& name)
{
    // Illegal characters, path separators among them, are dropped, so the folder lands directly
    // under the root: "a/b" becomes "ab". Trimming afterwards turns a name of spaces into an empty
    // one, which is refused below.
    const auto legal = juce::File::createLegalFileName (name).trim();

    // "." and ".." name folders that are there already, not new ones.
    if (legal.isEmpty() || legal == "." || legal == "..")
        return;

    // A folder that exists already counts as success, so a duplicate name shows no error.
    if (browser.getRoot().getChildFile (legal).createDirectory().failed())
        showInfoDialog ("Couldn't create the folder!", this);

    browser.refresh();
}

void FileChooserComponent::showDeleteFolderDialog()
{
    const auto folder = browser.getHighlightedFile();

    if (! folder.isDirectory())
        return;

    // The folder the confirmation names is the one that goes, whatever is highlighted when
    // the answer comes.
    const auto message = juce::String (deleteFolderQuestion).replace ("FLNM", folder.getFileName());
    showDialog (new DialogComponent (new MsgBoxComponent (message, warningAlertIcon), "Delete", "Cancel", 2, this,
                                     [this, folder] (void*, void*, int index)
                                     {
                                         if (index < 1)
                                             return;

                                         if (! Platform::moveToTrash (folder))
                                             showInfoDialog ("Couldn't move the folder to the trash!", this);

                                         // Runs after a failed move too. The selection is dropped
                                         // before the reload so that it can't name a folder that
                                         // is gone, and selectionChanged then disables Delete to
                                         // match.
                                         browser.deselectAllFiles();
                                         browser.refresh();
                                         selectionChanged();
                                     }));
}

//==============================================================================
// Saving is typing a name: once shown, the name field has the keyboard, so a user can type
// and press Return without reaching for the mouse.
void FileChooserComponent::parentHierarchyChanged()
{
    // Adding an already visible chooser to a window makes it showing without a visibility change,
    // so both events take the same path.
    visibilityChanged();
}

void FileChooserComponent::visibilityChanged()
{
    if (! browser.isSaveMode() || ! isShowing())
        return;

    // JUCE gives no access to the browser's name field, so it is found by type among the direct
    // children. A field that has the focus is left alone, since this can run more than once.
    for (auto* child : browser.getChildren())
        if (auto* nameBox = dynamic_cast<juce::TextEditor*> (child); nameBox != nullptr && ! nameBox->isReadOnly())
            if (! nameBox->hasKeyboardFocus (false))
                nameBox->grabKeyboardFocus();
}

void FileChooserComponent::lookAndFeelChanged()
{
    setDialogLookAndFeel (&getLookAndFeel());
}

void FileChooserComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));

    const auto textHeight = (int) headerText.getHeight();
    headerText.draw (g, juce::Rectangle<int> (6, 6, juce::jmax (0, getWidth() - 12),
                                              juce::jmin (juce::jmax (0, getHeight() - 12), textHeight))
                            .toFloat());
}

void FileChooserComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    auto area = getLocalBounds().reduced (20);

    // Laid out here and only drawn in paint. The width leaves out the 6-pixel margin on both sides
    // that paint uses: 500 gives 488.
    headerText.createLayout (getLookAndFeel().createFileChooserHeaderText (getName(), instructions), (float) (w - 12));
    area.removeFromTop (juce::roundToInt (headerText.getHeight()) + 10);

    // Keeps 46 pixels below the browser; taking 10 off the top and bottom of that strip leaves a
    // button row 26 high.
    browser.setBounds (area.removeFromTop (area.getHeight() - 26 - 20));

    auto row = area.reduced (16, 10);
    const auto fitted = [&row] (juce::TextButton& button)
    { return button.getLookAndFeel().getTextButtonWidthToFitText (button, row.getHeight()); };

    okButton.setBounds (row.removeFromRight (fitted (okButton) + 16));
    row.removeFromRight (16);
    cancelButton.setBounds (row.removeFromRight (fitted (cancelButton)));
    newFolderButton.setBounds (row.removeFromLeft (fitted (newFolderButton)));
    row.removeFromLeft (16);
    // Placed last, so it takes at most the width the other buttons left.
    deleteFolderButton.setBounds (row.removeFromLeft (juce::jmin (fitted (deleteFolderButton), row.getWidth())));

    resizeDialog (w, h);
}
} // namespace BA
