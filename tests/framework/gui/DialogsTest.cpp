// The dialog manager, the dialog frame, message boxes and the list browser.
#include "GuiTestSupport.h"

#include <framework/gui/Dialogs.h>
#include <framework/gui/ListTreeView.h>
#include <framework/gui/PluginLookAndFeel.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

namespace
{
/** An owner that lays its dialog over itself, as editors do, on a background of its own. */
struct Owner : public BA::test::DialogOwner
{
    // One flat, opaque colour, so that the darkened pixel outside the box can be worked out
    // exactly.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff6a7b8c)); }
};

// Null when no dialog is held and also when the held one is of another type, so callers can check
// both with one test.
BA::DialogComponent* heldDialog (BA::ManageDialogComponent& manager)
{
    return dynamic_cast<BA::DialogComponent*> (manager.getDialog());
}

// A button's command ID is its index, the same number the dialog's callback gets as its result: 0
// for the rightmost or only button, 1 for the one to its left. Null if the dialog has no such
// button.
juce::TextButton* buttonWithIndex (BA::DialogComponent& dialog, int index)
{
    for (auto* button : dialog.view->buttons)
        if (button->getCommandID() == index)
            return button;

    return nullptr;
}
} // namespace

TEST (DialogComponent, BoxIsCentredAtFiveTwelfthsAndAtMost600By250)
{
    struct Case
    {
        // The area the dialog covers; box is the expected result in that area's coordinates.
        int w, h;
        juce::Rectangle<int> box;
    };

    // The box takes 90 % of the side that limits it, keeps the ratio 5/12 and stops at 600 by 250.
    // For 500 x 600 the width decides: 450 wide, 450 * 5 / 12 = 187.5, rounded to 188, with (600 -
    // 188) / 2 = 206 above it. An empty area must give an empty box, although it has no ratio h /
    // w.
    const Case cases[] = {
        { 1200, 400, { 300, 75, 600, 250 } },
        { 500, 600, { 25, 206, 450, 188 } },
        { 480, 200, { 24, 10, 432, 180 } }, // h / w exactly 5/12: the width-driven branch
        { 2000, 2000, { 700, 875, 600, 250 } },
        { 0, 0, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BA::DialogComponent::boxBounds (c.w, c.h), c.box) << c.w << " x " << c.h;
}

TEST (DialogComponent, LaysOutContentAndButtonsAndMessageInsideTheBox)
{
    Owner owner;
    // At this size the box reaches its full 600 by 250, which fixes all the numbers below.
    owner.setSize (1200, 400);
    owner.showMessageDialog (1, "Are you sure you want to delete this preset?", "Ok", "Cancel", {}, nullptr);
    auto* dialog = heldDialog (owner);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), owner.getLocalBounds());
    EXPECT_EQ (dialog->view->getBounds(), juce::Rectangle<int> (300, 75, 600, 250));
    // Relative to the box: a margin of 16 on the left, top and right (600 - 32 = 568), and 16
    // again between the content's lower edge at 193 and the buttons at 209.
    EXPECT_EQ (dialog->content->getBounds(), juce::Rectangle<int> (16, 16, 568, 177));
    // Buttons are placed from the right: index 0 ends at 584, 16 short of the box's edge, and
    // index 1 touches it on the left.
    EXPECT_EQ (buttonWithIndex (*dialog, 0)->getBounds(), juce::Rectangle<int> (464, 209, 120, 25));
    EXPECT_EQ (buttonWithIndex (*dialog, 1)->getBounds(), juce::Rectangle<int> (344, 209, 120, 25));
    EXPECT_EQ (buttonWithIndex (*dialog, 1)->getButtonText(), "Ok");
    EXPECT_EQ (buttonWithIndex (*dialog, 0)->getButtonText(), "Cancel");

    // The content is held as a plain component; the cast shows that it is a message box.
    auto* box = dynamic_cast<BA::MsgBoxComponent*> (dialog->content);
    ASSERT_NE (box, nullptr);
    ASSERT_NE (box->icon, nullptr);
    EXPECT_EQ (box->icon->getBounds(), juce::Rectangle<int> (0, 0, 113, 177));
    // The label takes the width the icon leaves (568 - 113 = 455) and is centred in height: (177 -
    // 20) / 2, rounded down to 78.
    EXPECT_EQ (box->label.getBounds(), juce::Rectangle<int> (113, 78, 455, 20));

    // The pixel read below, at (100, 100), lies left of the box, which starts at x = 300, so only
    // the layer and the owner's background show there.
    const auto image = BA::test::screenshot ("dialog_question_ok_cancel", owner);
    // The layer outside the box darkens the owner to 30 %.
    EXPECT_EQ (image.getPixelAt (100, 100), juce::Colour (0xff6a7b8c).interpolatedWith (juce::Colours::black, 178.0f / 255.0f));

    // Replaces the question that is still open. With a single button, Ok gets index 0, where the
    // two-button dialog has Cancel.
    owner.showInfoDialog ("Couldn't create the folder!", nullptr);
    BA::test::screenshot ("dialog_info_ok", owner);
    ASSERT_NE (heldDialog (owner), nullptr);
    EXPECT_EQ (heldDialog (owner)->view->buttons.size(), 1);
    EXPECT_EQ (heldDialog (owner)->view->buttons[0]->getCommandID(), 0);
}

TEST (MsgBoxComponent, CutsLongMessagesAndKeepsItsLayoutWithoutIcon)
{
    // Two types that show no icon. The label still starts at 113, as if there were one, so text
    // does not shift between kinds of message.
    for (const auto type : { 0, 4 })
    {
        BA::MsgBoxComponent box (juce::String::repeatedString ("x", 3000), type);
        box.setSize (568, 177);
        EXPECT_EQ (box.icon, nullptr);
        EXPECT_EQ (box.label.getText().length(), 2048);
        EXPECT_EQ (box.label.getBounds(), juce::Rectangle<int> (113, 78, 455, 20));
    }

    BA::MsgBoxScrollComponent scroll ("line one\nline two");
    scroll.setSize (300, 30);
    // 20 pixels are kept free above and below the text. At a height of 30 that would leave -10,
    // which must become 0.
    EXPECT_EQ (scroll.textBox.getHeight(), 0);
    scroll.setSize (300, 200);
    // 70 pixels are kept free on the left: 300 - 70 = 230 wide, 200 - 40 = 160 high.
    EXPECT_EQ (scroll.textBox.getBounds(), juce::Rectangle<int> (70, 20, 230, 160));
    EXPECT_TRUE (scroll.textBox.isReadOnly());
}

TEST (ManageDialogComponent, ShowsOneDialogAtATimeAndNeverCallsAReplacedOne)
{
    Owner owner;
    int firstResults = 0, secondResults = 0;

    owner.showMessageDialog (1, "first", "Ok", "Cancel", [&] (void*, void*, int) { ++firstResults; }, nullptr);
    // Becomes null when the dialog is deleted, which a plain pointer could not show.
    juce::Component::SafePointer<juce::Component> first (owner.getDialog());

    owner.showDialog (nullptr); // changes nothing
    EXPECT_EQ (owner.getDialog(), first.getComponent());

    // Adding 10 to the result tells the outcomes apart: 11 is one call with Ok, 10 one with
    // Cancel, and 0 no call.
    owner.showMessageDialog (2, "second", "Ok", "Cancel", [&] (void*, void*, int result) { secondResults += 10 + result; },
                             nullptr);
    // The first dialog is deleted when the second is shown, and not left behind as a hidden child.
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (owner.getNumChildComponents(), 1);

    auto* second = heldDialog (owner);
    buttonWithIndex (*second, 1)->triggerClick();
    // triggerClick() only posts a message; the click and its callback happen while the loop runs.
    BA::test::runMessageLoopFor (std::chrono::milliseconds (30));
    EXPECT_EQ (firstResults, 0);
    EXPECT_EQ (secondResults, 11);
    EXPECT_FALSE (second->isVisible()); // hidden, still held
    EXPECT_EQ (owner.getDialog(), second);
}

TEST (ManageDialogComponent, ManagerDestroyedWithItsDialogShownNeverCallsIt)
{
    int results = 0;
    juce::Component::SafePointer<juce::Component> dialog;

    {
        // Lives in a block of its own, so that it is destroyed while its dialog is still waiting
        // for an answer.
        Owner owner;
        owner.showMessageDialog (1, "question", "Ok", "Cancel", [&] (void*, void*, int) { ++results; }, nullptr);
        dialog = owner.getDialog();
    }

    // The dialog goes with its manager, and going is not an answer: no result is reported, not
    // even Cancel.
    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_EQ (results, 0);
}

TEST (ManageDialogComponent, CallbackThatShowsTheNextDialogRunsOnLiveMemory)
{
    // The callback replaces (deletes) the dialog whose button it answers, then still reads
    // what it captured and the content it was handed. Clean under AddressSanitizer.
    Owner owner;
    juce::String chainLog;
    std::vector<int> seen;

    // A std::function and not a plain lambda, because the dialog's callback has to call it again
    // for the next step.
    std::function<void (int)> showStep = [&] (int step)
    {
        // The text is captured by value and so lives inside the callback itself. Reading it after
        // the dialog was replaced shows whether the callback outlives its dialog.
        owner.showMessageDialog (1, "step " + juce::String (step), "Ok", "Cancel",
                                 [&, step, text = juce::String ("captured ") + juce::String (step)] (void* data, void* content, int result)
                                 {
                                     auto* box = static_cast<BA::MsgBoxComponent*> (content);
                                     chainLog << box->label.getText() << ";";
                                     seen.push_back (result);

                                     if (step < 3)
                                         showStep (step + 1); // deletes the dialog this callback belongs to

                                     // The user data is the step number carried in a pointer; it
                                     // is turned back into a number and never dereferenced.
                                     chainLog << text << ";" << juce::String ((juce::pointer_sized_int) data) << ";";
                                 },
                                 reinterpret_cast<void*> ((juce::pointer_sized_int) step));
    };

    showStep (1);

    for (int i = 0; i < 3; ++i)
    {
        juce::Component::SafePointer<juce::Component> before (owner.getDialog());
        // Clicks Cancel, Ok, Cancel, hence the results 0, 1, 0.
        buttonWithIndex (*heldDialog (owner), i % 2)->triggerClick();
        BA::test::runMessageLoopFor (std::chrono::milliseconds (30));
        // The first two answers replace their dialog, so the old one is gone. The third shows
        // nothing new, and its dialog stays held.
        EXPECT_EQ (before.getComponent() == nullptr, i < 2) << i;
    }

    EXPECT_EQ (seen, (std::vector<int> { 0, 1, 0 }));
    // The steps do not mix, although each callback shows the next dialog before it writes its last
    // words: the next callback runs only after a later click.
    EXPECT_EQ (chainLog, "step 1;captured 1;1;step 2;captured 2;2;step 3;captured 3;3;");
}

//==============================================================================
namespace
{
// A list with three rows at its root, a folder with two leaves, an empty folder and a coloured
// leaf, together with a record of what the view's callback was told.
struct ListFixture : public ::testing::Test
{
    ListFixture()
    {
        // Visibility is noted during the call, since afterwards it could not be told whether the
        // view was hidden before or after it.
        view = std::make_unique<BA::ListTreeView> ([this] (BA::ListTreeView* v, void* data)
                                                   {
                                                       clicked = v->clickedItem;
                                                       wasVisibleInCallback = v->isVisible();
                                                       userDataSeen = data;
                                                   },
                                                   this);
        view->setHeader (new BA::ListTreeView::Header (*view));
        auto& root = view->root;
        presets = root.addChild ("Factory Presets", true, 100);
        presets->addChild ("Crunch", false, 1, false, 0, juce::Justification::centredLeft, true);
        presets->addChild ("Lead", false, 2);
        empty = root.addChild ("Empty Folder", true, 101);
        root.addChild ("Default", false, 0, true, 0xff303a30);
        view->showFolder (&root);
        owner.addAndMakeVisible (*view);
        owner.setSize (400, 240);
        view->setBounds (owner.getLocalBounds());
    }

    // Calls the row handler directly, so the effect is there at once without a message loop, and
    // rows that do not exist can be given too.
    void click (int row) { view->listBoxItemClicked (row, makeMouseEvent()); }

    // The least a mouse event needs: one click with no keys held and no drag, from and for the
    // view.
    juce::MouseEvent makeMouseEvent()
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return { source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(), juce::Time(), {}, juce::Time(), 1, false };
    }

    // Declared before the view, so the view is destroyed first and can take itself out of a parent
    // that still exists.
    juce::Component owner;
    std::unique_ptr<BA::ListTreeView> view;
    // This and the two pointers after it refer to items in the view's tree; the fixture does not
    // own them.
    BA::ListTreeViewItem* presets = nullptr;
    BA::ListTreeViewItem* empty = nullptr;
    BA::ListTreeViewItem* clicked = nullptr;
    // Starts as true, so that the test also fails if the callback never ran.
    bool wasVisibleInCallback = true;
    void* userDataSeen = nullptr;
};
} // namespace

TEST_F (ListFixture, FoldersOpenLeavesHideTheViewThenCallBack)
{
    EXPECT_EQ (view->getNumRows(), 3);
    BA::test::screenshot ("list_tree_view_root", owner);

    // Opening a folder changes the rows in place: the two leaves now take the place of the root's
    // three items.
    click (0);
    EXPECT_EQ (view->currentFolder, presets);
    EXPECT_EQ (view->getNumRows(), 2);
    view->list.selectRow (1);
    BA::test::screenshot ("list_tree_view_folder_with_tick_and_selection", owner);

    click (1);
    EXPECT_EQ (clicked, presets->children[1]);
    EXPECT_FALSE (wasVisibleInCallback);
    EXPECT_EQ (userDataSeen, this);
}

TEST_F (ListFixture, RowsOutsideTheItemsAndEmptyFoldersAreIgnored)
{
    // The root has rows 0 to 2, so 3 is the first one past the end.
    for (auto row : { -1, 3, 1000 })
    {
        click (row);
        EXPECT_EQ (view->currentFolder, &view->root) << row;
        EXPECT_EQ (clicked, nullptr) << row;
    }

    // Painting a row that is not there draws nothing.
    juce::Image image (juce::Image::ARGB, 100, 25, true);
    juce::Graphics g (image);
    view->paintListBoxItem (7, g, 100, 25, true);
    EXPECT_EQ (image.getPixelAt (50, 12).getAlpha(), 0);

    // A folder without children still opens. It then has no rows, so the click on row 0 that
    // follows is out of range and must not call back.
    click (1); // the empty folder
    EXPECT_EQ (view->currentFolder, empty);
    EXPECT_EQ (view->getNumRows(), 0);
    click (0);
    EXPECT_EQ (clicked, nullptr);

    view->goBack();
    EXPECT_EQ (view->currentFolder, &view->root);
    view->goBack(); // at the root: unchanged
    EXPECT_EQ (view->currentFolder, &view->root);
}

TEST_F (ListFixture, RowsPaintSelectionColourFolderMarkAndNarrowCells)
{
    juce::Image image (juce::Image::ARGB, 200, 25, true);
    {
        juce::Graphics g (image);
        view->paintListBoxItem (2, g, 200, 25, true); // "Default": coloured, but selected
    }
    const auto selected = image.getPixelAt (150, 2);
    // On a transparent image the alpha that remains is the selection's own: 0x4c is 76 of 255,
    // about 30 %. An opaque result would mean that the item's own colour was painted as well.
    EXPECT_EQ (selected.getAlpha(), 0x4c);
    EXPECT_EQ (selected.getRed(), 0xff);
    // The image stores colours multiplied by their alpha, which costs precision: 47 * 76 / 255 is
    // kept as 14, and 14 * 255 / 76 gives 46.97. Hence the tolerance of one.
    EXPECT_NEAR (selected.getGreen(), 0x2f, 1);

    juce::Image coloured (juce::Image::ARGB, 200, 25, true);
    {
        juce::Graphics g (coloured);
        view->paintListBoxItem (2, g, 200, 25, false);
    }
    // Not selected, the row has its own colour, opaque and exact.
    EXPECT_EQ (coloured.getPixelAt (150, 2), juce::Colour (0xff303a30));

    // A row narrower than high: no name cell, only the ">" square; nothing breaks.
    juce::Image narrow (juce::Image::ARGB, 20, 25, true);
    juce::Graphics g (narrow);
    // Nothing is read back from the image; the test passes by getting through the call.
    view->paintListBoxItem (0, g, 20, 25, false);
}
