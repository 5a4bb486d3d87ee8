#include "tui/core/application.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "probe_widget.h"
#include "tui/screens/simulation_screen.h"

namespace tui {
namespace {

using testing::ProbeWidget;

// Two probes side by side; hands its focus to `preferred` and keys to whichever child has focus.
class Pair : public Widget {
 public:
  ProbeWidget left{"L"};
  ProbeWidget right{"R"};
  ProbeWidget* preferred = &left;
  std::vector<Rect> rects;

  void setRect(Rect rect) override {
    Widget::setRect(rect);
    rects.push_back(rect);
    left.setRect(Rect{rect.x, rect.y, rect.width / 2, rect.height});
    right.setRect(Rect{rect.x + rect.width / 2, rect.y, rect.width - rect.width / 2, rect.height});
  }
  void draw(Canvas& canvas) override {
    left.draw(canvas);
    right.draw(canvas);
  }
  void focus(const FocusSetter& setFocus) override { setFocus(preferred); }
  bool hasFocus() const override { return left.hasFocus() || right.hasFocus(); }

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override {
    if (left.hasFocus()) return left.deliverKey(key, setFocus);
    if (right.hasFocus()) return right.deliverKey(key, setFocus);
    return false;
  }
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override {
    if (left.rect().contains(mouse.position)) return left.deliverMouse(mouse, setFocus);
    return right.deliverMouse(mouse, setFocus);
  }
};

TEST(ApplicationFocus, ContainersPassTheFocusDownAndTheOldHolderIsBlurred) {
  SimulationScreen screen(10, 2);
  Application app(screen);
  Pair root;
  root.preferred = &root.right;
  app.setRoot(&root);
  EXPECT_EQ(app.focused(), &root.right);
  EXPECT_TRUE(root.hasFocus());
  EXPECT_EQ(root.right.focusChanges, std::vector<bool>{true});

  app.setFocus(&root.left);
  EXPECT_EQ(app.focused(), &root.left);
  EXPECT_EQ(root.right.focusChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(root.left.focusChanges, std::vector<bool>{true});

  app.setFocus(nullptr);
  EXPECT_EQ(app.focused(), nullptr);
  EXPECT_FALSE(root.hasFocus());
}

TEST(ApplicationEvents, KeysMouseAndPasteReachTheRootAndMoveFocus) {
  SimulationScreen screen(10, 2);
  Application app(screen);
  Pair root;
  app.setRoot(&root);
  screen.injectText("q");
  screen.injectClick(7, 0);  // on the right probe: takes the focus
  screen.injectKey(Key::Enter);
  screen.injectPaste("hi");
  app.runUntilIdle();

  EXPECT_EQ(root.left.keys, std::vector<KeyEvent>{KeyEvent::character(U'q')});
  EXPECT_EQ(app.focused(), &root.right);
  EXPECT_EQ(root.right.mice.size(), 2u);  // press and release
  const std::vector<KeyEvent> typed{KeyEvent::of(Key::Enter), KeyEvent::character(U'h'),
                                    KeyEvent::character(U'i')};
  EXPECT_EQ(root.right.keys, typed);
  EXPECT_EQ(screen.pendingEvents(), 0u);
  EXPECT_FALSE(app.runOnce(std::chrono::milliseconds(0)));  // nothing left
}

TEST(ApplicationEvents, CtrlCStopsBeforeAnyCaptureSeesIt) {
  SimulationScreen screen(10, 2);
  Application app(screen);
  ProbeWidget root;
  int captured = 0;
  root.setKeyCapture([&](const KeyEvent&) -> std::optional<KeyEvent> {
    ++captured;
    return std::nullopt;  // a capture that swallows everything cannot keep the user in
  });
  app.setRoot(&root);
  screen.injectEvent(KeyEvent::ctrl('c'));
  screen.injectText("x");
  app.runUntilIdle();

  EXPECT_TRUE(app.stopped());
  EXPECT_EQ(captured, 0);
  EXPECT_EQ(screen.pendingEvents(), 1u);  // nothing is handled after the stop
}

TEST(ApplicationBusy, InputDuringLongWorkIsNotActedOnAndOnlyASizeChangeIsHeeded) {
  SimulationScreen screen(10, 2);
  Application app(screen);
  ProbeWidget root("busy");
  app.setRoot(&root);
  app.draw();

  // Drawing from inside a long handler reads what was typed, acts on none of it, and repaints the
  // whole screen for a size change.
  screen.injectText("ab");
  screen.resize(12, 3);
  screen.injectText("c");
  const int clears = screen.clearCount();
  EXPECT_FALSE(app.drawWhileBusy());
  EXPECT_TRUE(root.keys.empty());
  EXPECT_EQ(screen.pendingEvents(), 0u);
  EXPECT_EQ(screen.clearCount(), clears + 1);
  EXPECT_EQ(screen.rowText(0), "busy        ");

  // Ctrl+C is reported to the caller, which ends its work; the loop is not stopped by it here.
  screen.injectText("x");
  screen.injectEvent(KeyEvent::ctrl('c'));
  EXPECT_TRUE(app.drawWhileBusy());
  EXPECT_FALSE(app.stopped());
  EXPECT_TRUE(root.keys.empty());

  // Discarding what waits keeps a size change, which still repaints everything.
  screen.injectText("d");
  screen.resize(10, 2);
  screen.injectText("e");
  app.discardInput();
  EXPECT_EQ(screen.pendingEvents(), 1u);
  app.runUntilIdle();
  EXPECT_TRUE(root.keys.empty());
  EXPECT_EQ(screen.clearCount(), clears + 2);
}

TEST(ApplicationEvents, DeferredWorkRunsAfterTheHandlersOfTheEvent) {
  SimulationScreen screen(10, 2);
  Application app(screen);
  ProbeWidget root;
  std::vector<std::string> order;
  root.setKeyCapture([&](const KeyEvent& key) -> std::optional<KeyEvent> {
    app.defer([&] {
      order.push_back("deferred");
      app.defer([&] { order.push_back("deferred by deferred"); });
    });
    order.push_back("capture");
    return key;
  });
  app.setRoot(&root);
  app.handleEvent(KeyEvent::character(U'a'));
  EXPECT_EQ(order, (std::vector<std::string>{"capture", "deferred", "deferred by deferred"}));
}

// Draws its label, asks for an overlay at (0,0) and then draws over that cell itself; the overlay
// must still win. The overlay asks for another one, which lies above it.
class LayeredWidget : public Widget {
 public:
  void draw(Canvas& canvas) override {
    canvas.drawOnTop([](Canvas& top) {
      top.print(0, 0, "OO", Style{colors::Yellow, colors::Blue, AttrNone});
      top.drawOnTop([](Canvas& higher) { higher.print(1, 0, "H", Style{}); });
    });
    canvas.print(rect().x, rect().y, "tree", Style{});
  }
};

TEST(ApplicationDraw, RootCoversTheScreenOverlaysComeLastAndTheCursorFollows) {
  SimulationScreen screen(6, 2);
  Application app(screen);
  LayeredWidget root;
  app.setRoot(&root);
  app.draw();
  EXPECT_EQ(root.rect(), (Rect{0, 0, 6, 2}));
  EXPECT_EQ(screen.rowText(0), "OHee  ");
  EXPECT_EQ(screen.styleAt(0, 0), (Style{colors::Yellow, colors::Blue, AttrNone}));
  EXPECT_EQ(screen.styleAt(2, 0), Style{});

  Pair pair;
  pair.left.showsCursor = true;
  app.setRoot(&pair);
  screen.resize(8, 3);
  app.runUntilIdle();
  EXPECT_EQ(pair.rects.back(), (Rect{0, 0, 8, 3}));
  EXPECT_EQ(screen.rowText(0), "L   R   ");
  EXPECT_EQ(screen.cursor(), (Point{0, 0}));

  app.setFocus(&pair.right);
  app.draw();
  EXPECT_EQ(screen.cursor(), std::nullopt);  // no focused widget asks for it
}

TEST(ApplicationRun, OpensLoopsUntilStoppedAndClosesAlsoOnFailure) {
  SimulationScreen screen(4, 1);
  Application app(screen);
  ProbeWidget root("ab");
  app.setRoot(&root);
  app.enableMouse(true);

  screen.failOpen(platform::Error::failure("not a terminal"));
  EXPECT_EQ(app.run(), platform::Error::failure("not a terminal"));
  EXPECT_EQ(screen.flushCount(), 0);

  screen.injectText("x");
  screen.injectEvent(KeyEvent::ctrl('c'));
  EXPECT_TRUE(app.run().ok());
  EXPECT_FALSE(screen.isOpen());
  EXPECT_EQ(root.keys.size(), 1u);
  EXPECT_EQ(screen.rowText(0), "ab  ");

  // A script without a stop ends run() with an error instead of hanging.
  screen.injectText("y");
  EXPECT_EQ(app.run(), platform::Error::failure("no more simulated input"));
  EXPECT_EQ(root.keys.size(), 2u);

  screen.failNextWait(platform::Error::failure("read failed"));
  EXPECT_EQ(app.run(), platform::Error::failure("read failed"));
  EXPECT_FALSE(screen.isOpen());
}

}  // namespace
}  // namespace tui
