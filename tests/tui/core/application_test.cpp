#include "tui/core/application.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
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

TEST(ApplicationEvents, KeysAndMouseReachTheRootAndMoveFocusAndAPasteTypesNothing) {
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
  // The paste is not typed: the probes take no text, so no key came of it.
  EXPECT_EQ(root.right.keys, std::vector<KeyEvent>{KeyEvent::of(Key::Enter)});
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

TEST(ApplicationBusy, APopUpThatListensDuringLongWorkGetsTheKeysAndClicksAndNothingAfterCtrlC) {
  SimulationScreen screen(10, 2);
  Application app(screen);
  ProbeWidget root("busy");
  ProbeWidget listener;
  app.setRoot(&root);
  app.draw();

  screen.injectText("a");
  screen.injectClick(1, 1);
  screen.injectPaste("pasted");  // text, not typing: nothing takes it here
  screen.injectEvent(KeyEvent::ctrl('c'));
  screen.injectText("b");
  EXPECT_TRUE(app.drawWhileBusy(&listener));
  ASSERT_EQ(listener.keys.size(), 1u);
  EXPECT_EQ(listener.keys[0].rune, U'a');
  EXPECT_EQ(listener.mice.size(), 2u);  // the press and its release
  EXPECT_TRUE(root.keys.empty());
  EXPECT_TRUE(root.mice.empty());
  EXPECT_EQ(screen.pendingEvents(), 0u);
}

TEST(ApplicationEvents, EverythingQueuedIsHandledBeforeOneFrame) {
  SimulationScreen screen(10, 2);
  Application app(screen);
  ProbeWidget root;
  app.setRoot(&root);
  app.draw();
  const int framesBefore = screen.flushCount();
  for (int i = 0; i < 600; ++i) screen.injectText("k");
  EXPECT_TRUE(app.runOnce(std::chrono::milliseconds(0)));
  EXPECT_EQ(root.keys.size(), 600u);
  EXPECT_EQ(screen.flushCount(), framesBefore + 1);
}

// A resize notice that ends at the size the screen already had: the terminal may have shifted or
// cut the picture meanwhile, so every cell is painted again, once.
TEST(ApplicationDraw, EveryResizeNoticeRepaintsTheWholeScreenEvenAtTheSameSize) {
  SimulationScreen screen(8, 3);
  Application app(screen);
  ProbeWidget root("ab");
  app.setRoot(&root);
  app.draw();
  screen.clearLog();
  screen.resize(8, 3);
  app.runUntilIdle();
  EXPECT_EQ(screen.clearCount(), 1);
  EXPECT_EQ(screen.cellsWritten(), 8 * 3);
  EXPECT_EQ(screen.rowText(0), "ab      ");

  screen.clearLog();
  screen.injectText("x");
  app.runUntilIdle();
  EXPECT_EQ(screen.clearCount(), 0) << "only a resize notice repaints everything";
}

// A widget that takes itself out of the tree in its own handler, from an owner that does not move
// the focus away from it.
class SelfRetiring : public ProbeWidget {
 public:
  std::unique_ptr<SelfRetiring>* owner = nullptr;
  bool* destroyed = nullptr;
  ~SelfRetiring() override { *destroyed = true; }

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override {
    retire(std::move(*owner));
    return ProbeWidget::handleKey(key, setFocus);  // still alive: retired, not destroyed
  }
};

class Holder : public Widget {
 public:
  std::unique_ptr<SelfRetiring> child;
  ProbeWidget fallback{"F"};
  void draw(Canvas& canvas) override {
    if (child) child->draw(canvas);
    fallback.draw(canvas);
  }
  void focus(const FocusSetter& setFocus) override {
    setFocus(child ? static_cast<Widget*>(child.get()) : &fallback);
  }
  bool hasFocus() const override { return (child && child->hasFocus()) || fallback.hasFocus(); }

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override {
    return child && child->deliverKey(key, setFocus);
  }
};

TEST(ApplicationLifetime, RetiredWidgetsLiveUntilTheEventIsHandledAndLoseTheFocusFirst) {
  SimulationScreen screen(10, 2);
  Application app(screen);
  Holder root;
  bool destroyed = false;
  root.child = std::make_unique<SelfRetiring>();
  root.child->owner = &root.child;
  root.child->destroyed = &destroyed;
  app.setRoot(&root);
  ASSERT_TRUE(root.child->hasFocus());

  screen.injectText("x");
  app.runUntilIdle();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(root.child, nullptr);
  EXPECT_EQ(app.focused(), &root.fallback) << "the focus went back to the root before the widget went";
}

TEST(ApplicationLifetime, WithoutALivingApplicationRetiredMeansDestroyed) {
  {
    SimulationScreen screen(1, 1);
    Application gone(screen);
  }
  // Static: GCC's optimised builds cannot see that retire() destroys the widget holding its address.
  static bool destroyed;
  destroyed = false;
  auto orphan = std::make_unique<SelfRetiring>();
  orphan->destroyed = &destroyed;
  retire(std::move(orphan));
  EXPECT_TRUE(destroyed);
}

TEST(ApplicationRun, ClosesTheScreenWhenAHandlerThrows) {
  SimulationScreen screen(4, 1);
  Application app(screen);
  ProbeWidget root;
  root.setKeyCapture([](const KeyEvent&) -> std::optional<KeyEvent> { throw std::runtime_error("handler failed"); });
  app.setRoot(&root);
  screen.injectText("x");
  EXPECT_THROW(app.run(), std::runtime_error);
  EXPECT_FALSE(screen.isOpen());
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

  screen.failOpen(base::Error::failure("not a terminal"));
  EXPECT_EQ(app.run(), base::Error::failure("not a terminal"));
  EXPECT_EQ(screen.flushCount(), 0);

  screen.injectText("x");
  screen.injectEvent(KeyEvent::ctrl('c'));
  EXPECT_TRUE(app.run().ok());
  EXPECT_FALSE(screen.isOpen());
  EXPECT_EQ(root.keys.size(), 1u);
  EXPECT_EQ(screen.rowText(0), "ab  ");

  // A script without a stop ends run() with an error instead of hanging.
  screen.injectText("y");
  EXPECT_EQ(app.run(), base::Error::failure("no more simulated input"));
  EXPECT_EQ(root.keys.size(), 2u);

  screen.failNextWait(base::Error::failure("read failed"));
  EXPECT_EQ(app.run(), base::Error::failure("read failed"));
  EXPECT_FALSE(screen.isOpen());
}

// Applications may end in any order (a test fixture builds a new one before the old one goes):
// what is retired afterwards must never go to the graveyard of one already destroyed.
TEST(ApplicationGraveyard, TheNewestLivingApplicationBuriesWhateverOrderTheyEndIn) {
  SimulationScreen screen(10, 2);
  auto first = std::make_unique<Application>(screen);
  auto second = std::make_unique<Application>(screen);
  first.reset();
  EXPECT_NE(Graveyard::active(), nullptr);
  second.reset();
  EXPECT_EQ(Graveyard::active(), nullptr);
  retire(std::make_unique<ProbeWidget>("late"));  // destroyed at once, nowhere buried
}

}  // namespace
}  // namespace tui
