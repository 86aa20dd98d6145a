#pragma once

#include "Dialogs.h"

#include <functional>

namespace BA
{
class FileChooserComponent;

/** Called once when a chooser finishes: (the chooser, its user data, whether a file was
    accepted). The chooser is hidden but alive while this runs; read getFileName here. */
using FileChooserCallback = std::function<void (FileChooserComponent* chooser, void* userData, bool accepted)>;

/** The contents of the folder-name dialog: "Folder Name :" and a one-line name box. */
class NewFolderContainer : public juce::Component
{
public:
    NewFolderContainer();
    ~NewFolderContainer() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor nameBox;
    juce::Label nameLabel;
};

/** The framework's file and folder chooser, shown inside the editor like any dialog: a
    JUCE file browser with the action button and "Cancel", and in save mode "New Folder" and
    "Delete Folder". It asks before it overwrites a file and before it moves a folder to the
    trash, and reports through its callback. It is the dialog manager of its own
    confirmations, which appear over it. */
class FileChooserComponent : public juce::Component,
                             public juce::FileBrowserListener,
                             public ManageDialogComponent
{
public:
    /** flags are juce::FileBrowserComponent's; filePatterns apply when files can be chosen. */
    FileChooserComponent (const juce::String& title, const juce::String& instructions, int flags,
                          const juce::File& initialFileOrFolder, FileChooserCallback callback, void* userData,
                          const juce::String& filePatterns);
    ~FileChooserComponent() override;

    /** The chosen path, or empty when nothing valid is chosen. In save mode it is the file
        that will be written (see setSavedFileRule). */
    juce::String getFileName() const;

    /** In save mode, the file that a typed name is saved as (a caller that adds its own
        extension says so here), so that the overwrite check and its confirmation name the
        file that would really be replaced. */
    void setSavedFileRule (std::function<juce::File (const juce::File&)> rule);

    /** The file that accepting would write or open now, before getFileName's validity check. */
    juce::File getResultFile() const;

    void showNewFolderDialog();
    void showDeleteFolderDialog();
    void createFolder (const juce::String& name);

    /** The action button: in save mode asks before replacing anything that exists at the
        path, else finishes with accepted = true. */
    void accept();

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override {}

    /** The confirmation texts; the path or the name fills in FLNM. */
    static constexpr const char* overwriteQuestion = "There's already a file called: FLNM\n\nAre you sure you want to overwrite it?";
    static constexpr const char* deleteFolderQuestion = "Are you sure you want to move the folder \"FLNM\" to the trash?";

    void* userData;
    juce::WildcardFileFilter fileFilter;
    juce::FileBrowserComponent browser;
    juce::TextButton okButton;
    juce::TextButton cancelButton { "Cancel" };
    juce::TextButton newFolderButton { "New Folder" };
    juce::TextButton deleteFolderButton { "Delete Folder" };
    juce::String instructions;
    juce::TextLayout headerText;
    FileChooserCallback onResult;

private:
    /** Hides the chooser and reports; the callback may delete the chooser, so nothing of it
        is touched afterwards. */
    void finish (bool accepted);

    std::function<juce::File (const juce::File&)> savedFileRule;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileChooserComponent)
};
} // namespace BA
