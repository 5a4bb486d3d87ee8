#include "tui/widgets/color_tags.h"

namespace tui {
namespace {

// Longer than any colour name ("#rrggbb", "darkblue", "255"): a '[' far from its ']' is text, and
// a text full of unclosed brackets costs no more than a short look after each.
constexpr std::size_t kMaxTagName = 32;

// The colour a tag's name stands for: "-" for the base colour, or a known colour name.
std::optional<Color> tagColor(std::string_view name, Color base) {
  if (name == "-") return base;
  if (name.empty() || name.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return colorByName(name);
}

}  // namespace

std::optional<ColorTag> colorTagAt(std::string_view text, std::size_t pos, Color base) {
  if (pos >= text.size() || text[pos] != '[') return std::nullopt;
  const std::string_view after = text.substr(pos + 1, kMaxTagName + 1);
  const std::size_t close = after.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::optional<Color> colour = tagColor(after.substr(0, close), base);
  if (!colour) return std::nullopt;
  return ColorTag{*colour, close + 2};
}

std::optional<std::size_t> escapedTagAt(std::string_view text, std::size_t pos, Color base) {
  if (pos >= text.size() || text[pos] != '[') return std::nullopt;
  // Looked for only as far as a tag name can reach, like a tag itself.
  const std::size_t found = text.substr(pos + 1, kMaxTagName + 1).find('[');
  if (found == std::string_view::npos) return std::nullopt;
  const std::size_t inner = pos + 1 + found;
  // One or more brackets, then the closing one: "[red[]" shows "[red]", "[red[[]" shows "[red[]".
  const std::size_t close = text.find_first_not_of('[', inner);
  if (close == std::string_view::npos || text[close] != ']') return std::nullopt;
  // The name before the inner bracket must be a tag's.
  if (!tagColor(text.substr(pos + 1, found), base)) return std::nullopt;
  return inner;
}

bool isEscapeBracketAt(std::string_view text, std::size_t pos, Color base) {
  if (pos == 0 || pos >= text.size() || text[pos] != '[') return false;
  // A tag name holds no '[', so the opening bracket is the nearest one before.
  const std::size_t from = pos > kMaxTagName + 1 ? pos - (kMaxTagName + 1) : 0;
  const std::size_t open = text.substr(from, pos - from).rfind('[');
  if (open == std::string_view::npos) return false;
  const std::optional<std::size_t> inner = escapedTagAt(text, from + open, base);
  return inner && *inner == pos;
}

std::string escapeColorTags(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '[') {
      if (const std::optional<ColorTag> tag = colorTagAt(text, pos, Color{})) {
        escaped.append(text.substr(pos, tag->length - 1)).append("[]");
        pos += tag->length;
        continue;
      }
      if (const std::optional<std::size_t> inner = escapedTagAt(text, pos, Color{})) {
        // Already in the escaped form: one more bracket keeps it as it is.
        escaped.append(text.substr(pos, *inner - pos)).push_back('[');
        pos = *inner;
        continue;
      }
    }
    escaped.push_back(text[pos++]);
  }
  return escaped;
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
      if (const std::optional<std::size_t> inner = escapedTagAt(text, open, base)) {
        // Shown without its inner bracket; the rest is ordinary text.
        pending.append(text.substr(open, *inner - open));
        pos = *inner + 1;
        continue;
      }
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
