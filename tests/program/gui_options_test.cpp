// The options panel: the edition drop-down and the path handler write into the interface's
// record, show refusals with "ERROR: " before them, and keep the summary pane current.
#include <string>
#include <vector>

#include "gui_fixture.h"

namespace kvn::testing {
namespace {

using tui::Key;

using OptionsTest = GuiTest;

// Returns the summary pane's edition line, from "Edition: " up to but not including the next
// newline; if no newline follows, find gives npos and substr keeps the rest of the text. The pane
// must hold the label, or substr is handed npos as its start.
std::string editionLine(const GUI& g) {
  const std::string& text = g.summary->deployerPane->text();
  const std::size_t at = text.find("Edition: ");
  return text.substr(at, text.find('\n', at) - at);
}

// The steps run in order, and each one moves from whatever the previous step left showing. After
// the refused Classic the record's edition is empty, but after the refused blank option it still
// holds "unicode" from the step before. In both cases the drop-down keeps showing the option that
// was chosen.
TEST_F(OptionsTest, EditionChoicesFollowTheRecordsRules) {
  struct Step {
    int steps;                // from the option shown, downwards in the open list
    std::string shown;        // what the drop-down shows afterwards
    std::string edition;      // what the record holds
    std::string dialogWords;  // empty: no dialog
  };
  const std::vector<Step> script = {
      {1, "Unicode", "unicode", ""},
      {0, "Unicode", "unicode", ""},  // the same option again: the handler runs again, same result
      {1, "Classic", "", "OOPS! ERROR: classic edition only available from x86 deployment tool OK"},
      {-1, "Unicode", "unicode", ""},
      {-1, "", "unicode", "OOPS! ERROR: edition must be classic or unicode OK"},
  };
  // Listed in the drop-down's order, so the index from currentOption picks the text directly;
  // index 0 is the blank entry.
  const std::vector<std::string> optionTexts = {blankEdition, "Unicode", "Classic"};
  for (const Step& step : script) {
    gui->app.setFocus(options().element(0));
    press(Key::Enter);
    // A positive count presses Down and a negative one presses Up. Zero presses neither, so Enter
    // picks the shown option again. Trace from blank: +1 gives Unicode, 0 keeps Unicode, +1 gives
    // Classic, -1 gives Unicode, -1 gives blank.
    for (int i = 0; i < step.steps; ++i) press(Key::Down);
    for (int i = 0; i > step.steps; --i) press(Key::Up);
    press(Key::Enter);

    const std::string label = step.shown.empty() ? "blank" : step.shown;
    const int current = editionDropDown().currentOption();
    ASSERT_GE(current, 0);
    EXPECT_EQ(optionTexts[static_cast<std::size_t>(current)], step.shown.empty() ? blankEdition : step.shown) << label;
    EXPECT_EQ(gui->deployer.edition, step.edition) << label;
    EXPECT_EQ(editionLine(*gui), "Edition: " + step.edition) << label;
    if (step.dialogWords.empty()) {
      EXPECT_EQ(front(), "main") << label;
    } else {
      ASSERT_EQ(front(), "errorMessage") << label;
      EXPECT_EQ(wordsOn("errorMessage"), step.dialogWords);
      // Dismissing the dialog is needed so the next step's setFocus and keys reach "main".
      press(Key::Enter);
    }
    // Row 12 from column 31 is 48 cells wide, so the edition line is padded to 48. For "unicode"
    // that is 48 - 9 - 7 = 32 spaces; for an empty edition it is 39.
    EXPECT_EQ(cells(12, 31, 79), ("Edition: " + step.edition).append(48 - 9 - step.edition.size(), ' ')) << label;
  }
}

// Unicode is chosen first, then the list is reopened and moved down to Classic. Escape must close
// it with index 1, the record and the front page all unchanged.
TEST_F(OptionsTest, LeavingTheOpenListWithEscapeChangesNothing) {
  chooseEditionByKeys(1);
  press(Key::Enter);
  press(Key::Down);
  press(Key::Escape);
  EXPECT_FALSE(editionDropDown().isOpen());
  EXPECT_EQ(editionDropDown().currentOption(), 1);
  EXPECT_EQ(gui->deployer.edition, "unicode");
  EXPECT_EQ(front(), "main");
}

// The trailing slash is kept, so the record and the pane hold the string byte for byte as passed.
TEST_F(OptionsTest, PathHandlerStoresAnExistingFolderExactlyAsDelivered) {
  const std::string delivered = target.string() + "/";
  EXPECT_TRUE(choosePath(*gui, delivered).ok());
  settle();
  EXPECT_EQ(gui->deployer.targetPath, delivered);
  const std::string& pane = gui->summary->deployerPane->text();
  // rfind takes the last "Target Path: ", so the pane must end with that line and its newline.
  EXPECT_EQ(pane.substr(pane.rfind("Target Path: ")), "Target Path: " + delivered + "\n");
  EXPECT_EQ(front(), "main");
}

// An empty path and a path under root that does not exist get the same refusal. Each time the
// record keeps the earlier folder and the pane text is unchanged.
TEST_F(OptionsTest, PathHandlerShowsARefusalAndLeavesRecordAndPaneAsTheyWere) {
  ASSERT_TRUE(choosePath(*gui, target.string()).ok());
  const std::string pane = gui->summary->deployerPane->text();
  for (const std::string& refused : {std::string(), (root / "missing").string()}) {
    EXPECT_TRUE(choosePath(*gui, refused).ok()) << "the browser does not look at the result";
    settle();
    ASSERT_EQ(front(), "errorMessage") << refused;
    EXPECT_EQ(wordsOn("errorMessage"), "OOPS! ERROR: target path does not exist OK");
    EXPECT_EQ(gui->deployer.targetPath, target.string());
    EXPECT_EQ(gui->summary->deployerPane->text(), pane);
    // Closing the dialog is needed before the next refused path, so the check for the front page
    // sees a fresh dialog.
    press(Key::Escape);
  }
}

// Building the panel leaves an "errorMessage" page beneath "main". A refused Classic brings one to
// the front, the list holds only one of them, and dismissing it leaves just "main".
TEST_F(OptionsTest, NoErrorDialogRemainsOnceTheFirstRealOneIsDismissed) {
  ASSERT_TRUE(gui->pages->hasPage("errorMessage"));  // the one from building the panel, beneath "main"
  chooseEditionByKeys(2);                            // Classic: refused
  ASSERT_EQ(front(), "errorMessage");
  EXPECT_EQ(gui->pages->pageNames(), (std::vector<std::string>{"main", "errorMessage"}));
  press(Key::Enter);
  EXPECT_EQ(gui->pages->pageNames(), (std::vector<std::string>{"main"}));
}

TEST_F(OptionsTest, TargetPathButtonOpensTheBrowserTitledTargetPath) {
  gui->app.setFocus(options().element(1));
  press(Key::Enter);
  ASSERT_EQ(front(), "Target Path");
  // The title starts at column 11 of row 3, on the frame's top border.
  EXPECT_EQ(columnOf(3, "Target Path"), 11) << "title on the left of the frame's top border";
  press(Key::Escape);
  EXPECT_EQ(front(), "main");
  // Escape returns the focus to the button that opened the browser.
  EXPECT_EQ(focused(), options().element(1));
}

}  // namespace
}  // namespace kvn::testing
