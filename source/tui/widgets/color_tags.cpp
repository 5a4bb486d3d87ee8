#include "color_tags.h"

namespace tui {
namespace {

// Longer than any colour name ("#rrggbb", "darkblue", "255"): a '[' far from its ']' is text, and
// a text full of unclosed brackets costs no more than a short look after each.
constexpr std::size_t kMaxTagName = 32;

}  // namespace

std::optional<ColorTag> colorTagAt(std::string_view text, std::size_t pos, Color base) {
  if (pos >= text.size() || text[pos] != '[') return std::nullopt;
  const std::string_view after = text.substr(pos + 1, kMaxTagName + 1);
  const std::size_t close = after.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view name = after.substr(0, close);
  std::optional<Color> colour;
  if (name == "-") {
    colour = base;
  } else if (!name.empty() && name.find('[') == std::string_view::npos) {
    colour = colorByName(name);
  }
  if (!colour) return std::nullopt;
  return ColorTag{*colour, close + 2};
}

std::vector<TaggedRun> parseColorTags(std::string_view text, Color base) {
  std::vector<TaggedRun> runs;
  Color current = base;
  std::string pending;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('[', pos);
    if (open == std::string_view::npos) {
      pending.append(text.substr(pos));
      break;
    }
    pending.append(text.substr(pos, open - pos));
    const std::optional<ColorTag> tag = colorTagAt(text, open, base);
    if (!tag) {
      // Not a tag: the bracket is ordinary text, and scanning goes on right after it so that a
      // tag following a stray bracket ("[[red]x") still counts.
      pending.push_back('[');
      pos = open + 1;
      continue;
    }
    if (!pending.empty()) runs.push_back(TaggedRun{std::move(pending), current});
    pending.clear();
    current = tag->color;
    pos = open + tag->length;
  }
  if (!pending.empty()) runs.push_back(TaggedRun{std::move(pending), current});
  return runs;
}

}  // namespace tui
