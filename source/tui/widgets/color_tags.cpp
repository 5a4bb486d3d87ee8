#include "color_tags.h"

namespace tui {

std::vector<TaggedRun> parseColorTags(std::string_view text, Color base) {
  std::vector<TaggedRun> runs;
  Color current = base;
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) runs.push_back(TaggedRun{std::move(pending), current});
    pending.clear();
  };

  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('[', pos);
    if (open == std::string_view::npos) {
      pending.append(text.substr(pos));
      break;
    }
    pending.append(text.substr(pos, open - pos));
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) {
      pending.append(text.substr(open));
      break;
    }
    const std::string_view name = text.substr(open + 1, close - open - 1);
    std::optional<Color> colour;
    if (name == "-") {
      colour = base;
    } else if (!name.empty() && name.find('[') == std::string_view::npos) {
      colour = colorByName(name);
    }
    if (!colour) {
      // Not a tag: the bracket is ordinary text, and scanning goes on right after it so that a
      // tag following a stray bracket ("[[red]x") still counts.
      pending.push_back('[');
      pos = open + 1;
      continue;
    }
    flush();
    current = *colour;
    pos = close + 1;
  }
  flush();
  return runs;
}

}  // namespace tui
