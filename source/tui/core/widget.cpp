#include "tui/core/widget.h"

#include "tui/core/text_width.h"

namespace tui {

bool Widget::deliverKey(const KeyEvent& key, const FocusSetter& setFocus) {
  if (keyCapture_) {
    const std::optional<KeyEvent> passed = keyCapture_(key);
    if (!passed) return true;  // swallowed: the capture used it
    return handleKey(*passed, setFocus);
  }
  return handleKey(key, setFocus);
}

bool Widget::deliverMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (mouseCapture_ && mouseCapture_(mouse, setFocus)) return true;
  return handleMouse(mouse, setFocus);
}

bool Widget::deliverPaste(const std::string& text, const FocusSetter& setFocus) {
  return handlePaste(text, setFocus);
}

// As if the text had been typed into this widget: each character a key through the key capture,
// a line break (CR, LF or CR LF) an Enter, a tab a Tab; other control characters are dropped so a
// pasted escape sequence cannot act as keys.
bool Widget::handlePaste(const std::string& text, const FocusSetter& setFocus) {
  bool used = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = decodeUtf8(text, pos);
    KeyEvent key;
    if (cp == '\r' || cp == '\n') {
      if (cp == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
      key = KeyEvent::of(Key::Enter);
    } else if (cp == '\t') {
      key = KeyEvent::of(Key::Tab);
    } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      continue;
    } else {
      key = KeyEvent::character(cp);
    }
    used = deliverKey(key, setFocus) || used;
  }
  return used;
}

}  // namespace tui
