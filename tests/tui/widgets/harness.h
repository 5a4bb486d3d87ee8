/*
 * Test scaffolding. Harness owns a SimulationScreen and an Application bound to it, installs a
 * widget tree as the root, and injects keys, text, clicks, wheel turns and pastes, running the
 * loop until idle after each. It then exposes screen rows, cells and colours for assertions. Probe
 * is a Box that records what reaches it, so tests can see where events were routed.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tui/core/application.h"
#include "tui/screens/simulation_screen.h"
#include "tui/widgets/box.h"

namespace tui::testing {

// A widget tree on the simulation screen, driven through the real application loop.
class Harness {
 public:
  // screen is declared before app, so it is built first and is ready when app takes it.
  explicit Harness(int width = 80, int height = 25) : screen(width, height), app(screen) {}

  template <class W>
  W* show(std::unique_ptr<W> root) {
    // Takes ownership of the tree, gives the application a raw pointer, and draws once so the
    // screen can be read straight away.
    W* raw = root.get();
    root_ = std::move(root);
    app.setRoot(raw);
    app.draw();
    return raw;
  }

  void press(Key key) { send(KeyEvent::of(key)); }
  void type(std::string_view utf8) {
    screen.injectText(utf8);
    // Each input helper runs the loop until idle, so handlers have run before the next assertion.
    app.runUntilIdle();
  }
  void send(const KeyEvent& key) {
    screen.injectKey(key);
    app.runUntilIdle();
  }
  void click(int x, int y) {
    screen.injectMouse(MouseEvent{{x, y}, MouseButton::Left, MouseAction::Press});
    app.runUntilIdle();
  }
  void wheel(int x, int y, MouseButton button) {
    // A wheel turn is a press with a wheel button in place of Left.
    screen.injectMouse(MouseEvent{{x, y}, button, MouseAction::Press});
    app.runUntilIdle();
  }
  void paste(std::string text) {
    screen.injectPaste(std::move(text));
    app.runUntilIdle();
  }
  void redraw() { app.draw(); }

  std::string row(int y) const { return screen.rowText(y); }
  // Rows [from, to], each without trailing blanks.
  std::vector<std::string> rows(int from, int to) const {
    std::vector<std::string> out;
    for (int y = from; y <= to; ++y) {
      std::string text = screen.rowText(y);
      // For an all-blank row, npos + 1 wraps to 0 and the row becomes empty.
      text.erase(text.find_last_not_of(' ') + 1);
      out.push_back(text);
    }
    return out;
  }
  Color fg(int x, int y) const { return screen.styleAt(x, y).foreground; }
  Color bg(int x, int y) const { return screen.styleAt(x, y).background; }

  SimulationScreen screen;
  Application app;

 private:
  std::unique_ptr<Widget> root_;
};

// A focusable leaf that records the keys it is given and draws its name.
class Probe : public Box {
 public:
  explicit Probe(std::string name = "") : name_(std::move(name)) {}
  void draw(Canvas& canvas) override {
    drawFrame(canvas);
    // The name is printed white on black, cut to the widget's width.
    canvas.print(rect().x, rect().y, name_, Style{colors::White, colors::Black}, rect().width);
  }
  std::vector<KeyEvent> keys;
  std::vector<std::string> texts;
  int clicks = 0;
  // handleKey returns this after recording the key, so a probe can record keys and still report
  // them as unhandled.
  bool takesKeys = true;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter&) override {
    keys.push_back(key);
    return takesKeys;
  }
  bool handlePaste(const PasteEvent& paste, const FocusSetter&) override {
    texts.push_back(paste.text);
    return true;
  }
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override {
    // A click is counted only when Box::handleMouse accepts it.
    if (!Box::handleMouse(mouse, setFocus)) return false;
    ++clicks;
    return true;
  }

 private:
  std::string name_;
};

}  // namespace tui::testing
