// Fuzzes the one-line input field with random edits over random bytes: typed characters (wide,
// combining, joiners, control and invalid code points among them), pastes and whole texts of raw
// bytes, every editing key and clicks, each followed by a frame on the simulation screen. Besides
// crashes, exceptions and sanitizer reports it checks after every step that the cursor lies on a
// cluster boundary inside the text, and that the view shows the cursor cell, starts at the text's
// first cell whenever the text and the cursor cell fit, and puts the terminal cursor there.
//
// Input layout: byte 0 is the width of the field's row (8-71 cells); then one step after another,
// each an operation byte followed by its operands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "tui/core/application.h"
#include "tui/core/text_width.h"
#include "tui/screens/simulation_screen.h"
#include "tui/widgets/input_field.h"

namespace {

constexpr std::string_view kLabel = "Path: ";  // 6 cells, before the input area

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string bytes(std::size_t count) {
    const std::size_t n = std::min(count, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Characters that make clusters interesting, then anything the bytes say.
char32_t typedRune(Input& in) {
  static constexpr char32_t kRunes[] = {U'a', U'\\', U' ', U'\u0301', U'\u200D', U'\u65E5', U'\U0001F600',
                                        U'\r', U'\n', U'\x1b', U'\x7f', U'\u0085', U'\uFFFD', char32_t{0xD800}, char32_t{0x110000}};
  const std::uint8_t pick = in.byte();
  if (pick < sizeof kRunes / sizeof kRunes[0]) return kRunes[pick];
  return static_cast<char32_t>(in.byte()) << 16 | static_cast<char32_t>(in.byte()) << 8 | in.byte();
}

bool onBoundary(const std::string& text, std::size_t offset) {
  std::size_t pos = 0;
  tui::Grapheme cluster;
  while (pos < offset && tui::nextGrapheme(text, pos, cluster)) {
  }
  return pos == offset;
}

int columnOf(const std::string& text, std::size_t offset) { return tui::textWidth(std::string_view(text).substr(0, offset)); }

void check(const tui::InputField& field, const tui::SimulationScreen& screen) {
  const std::string& text = field.text();
  const std::size_t cursor = field.cursorOffset();
  if (cursor > text.size() || !onBoundary(text, cursor)) std::abort();

  const int fieldWidth = screen.size().width - static_cast<int>(kLabel.size());
  const int column = columnOf(text, cursor);
  const int scroll = field.scrollColumn();
  if (scroll < 0 || column < scroll || column - scroll >= fieldWidth) std::abort();
  if (tui::textWidth(text) + 1 <= fieldWidth && scroll != 0) std::abort();
  const auto shown = screen.cursor();
  if (!shown || shown->y != 0 || shown->x != static_cast<int>(kLabel.size()) + column - scroll) std::abort();
}

void step(Input& in, tui::SimulationScreen& screen, tui::InputField& field) {
  using tui::Key;
  using tui::KeyEvent;
  static constexpr Key kKeys[] = {Key::Left, Key::Right, Key::Home, Key::End, Key::Backspace, Key::Delete};
  const std::uint8_t op = in.byte() % 12;
  switch (op) {
    case 0:
    case 1:
    case 2: screen.injectKey(KeyEvent::character(typedRune(in))); break;
    case 3: screen.injectPaste(in.bytes(in.byte() % 16)); break;
    case 4: field.setText(in.bytes(in.byte() % 96)); break;
    case 5: {
      static constexpr char kCtrl[] = {'a', 'e', 'u', 'k'};
      screen.injectKey(KeyEvent::ctrl(kCtrl[in.byte() % 4]));
      break;
    }
    case 6: screen.injectClick(in.byte() % screen.size().width, 0); break;
    default: screen.injectKey(KeyEvent::of(kKeys[in.byte() % 6])); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int width = static_cast<int>(kLabel.size()) + 2 + in.byte() % 64;
  tui::SimulationScreen screen(width, 1);
  tui::Application app(screen);
  auto field = std::make_unique<tui::InputField>();
  field->setLabel(std::string(kLabel));
  field->setPlaceholder("_");
  app.setRoot(field.get());
  app.draw();
  for (int steps = 0; !in.done() && steps < 64; ++steps) {
    step(in, screen, *field);
    app.runUntilIdle();
    app.draw();  // a setText alone queues no event
    check(*field, screen);
  }
  return 0;
}
