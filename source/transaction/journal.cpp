/*
 * Turns journal records into one-line text and back: each line is a kind letter, then for most
 * kinds a folder number and the words that kind needs, with names escaped so no word holds a blank
 * or a line end. encodeRecord and parsed must keep the same word order for each kind. parseJournal
 * first checks a header line of the format word, the owner's process number and its start, then
 * parses each complete line. A line that is no record is skipped, but any record naming more than
 * one entry of its folder rejects the whole text.
 */
#include "transaction/journal.h"

#include <charconv>

#include "base/path.h"

namespace transaction {

namespace {

// The first word of every header; parseJournal takes no text without it.
constexpr std::string_view headerWord = "kvn-journal-1";

// Names may hold any byte but a separator: blanks, line ends and the escape itself are written as
// %XX, so a record stays one line of words.
std::string escaped(std::string_view name) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Example: a blank (0x20) becomes "%20" and '%' becomes "%25": the high four bits pick the
    // first digit, the low four the second.
    if (byte <= 0x20 || byte == '%' || byte == 0x7f) {
      text += '%';
      text += digits[byte >> 4];
      text += digits[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

std::optional<std::string> unescaped(std::string_view word) {
  std::string name;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      name += word[i];
      continue;
    }
    unsigned value = 0;
    // Two characters must follow the '%': for "%4" at the end, i + 2 reaches the size and the word
    // is refused.
    if (i + 2 >= word.size()) return std::nullopt;
    // Both characters must be hex digits; "%4g" stops from_chars after one, so `end` falls short
    // and the word is refused.
    const auto [end, error] = std::from_chars(word.data() + i + 1, word.data() + i + 3, value, 16);
    if (error != std::errc() || end != word.data() + i + 3) return std::nullopt;
    name += static_cast<char>(value);
    i += 2;
  }
  return name;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < line.size()) {
    // With no blank left, find gives npos and min turns it into the line's end. Two blanks in a
    // row yield an empty word, which later fails as an empty name or number.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    found.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return found;
}

template <typename Number>
bool number(std::string_view word, Number& value) {
  // The whole word must be a decimal number in range: a sign the type does not take, trailing
  // text, or overflow makes it no number.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

char letterOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::Folder: return 'F';
    case RecordKind::Temporary: return 'T';
    case RecordKind::MadeParent: return 'M';
    case RecordKind::Replaced: return 'R';
    case RecordKind::Placed: return 'N';
    case RecordKind::FolderBits: return 'B';
    case RecordKind::FileBits: return 'b';
    case RecordKind::InPlace: return 'W';
    case RecordKind::Complete: return 'P';
    case RecordKind::Cancelled: return 'X';
  }
  // Reached only for a value outside the listed kinds; '?' is a letter parsed never accepts.
  return '?';
}

std::optional<Record> parsed(std::string_view line) {
  const std::vector<std::string_view> all = words(line);
  if (all.empty() || all[0].size() != 1) return std::nullopt;
  Record record;
  const char letter = all[0][0];
  // These two carry no folder number; any word after the letter makes the line no record.
  if (letter == 'P' || letter == 'X') {
    record.kind = letter == 'P' ? RecordKind::Complete : RecordKind::Cancelled;
    return all.size() == 1 ? std::optional<Record>(record) : std::nullopt;
  }
  if (all.size() < 2 || !number(all[1], record.folder)) return std::nullopt;
  // Reads word `at` as a name: it must exist, unescape, and not be empty.
  const auto name = [&](std::size_t at, std::string& into) {
    if (at >= all.size()) return false;
    const std::optional<std::string> text = unescaped(all[at]);
    if (!text || text->empty()) return false;
    into = *text;
    return true;
  };
  switch (letter) {
    case 'F': {
      unsigned known = 0;
      if (all.size() < 5 || !number(all[2], record.identity.device) || !number(all[3], record.identity.index) ||
          !number(all[4], known)) {
        return std::nullopt;
      }
      record.kind = RecordKind::Folder;
      record.identity.known = known != 0;
      // Each step word is 'd' or 'l' glued to an escaped name; for example "F 3 2049 17 1 dsub
      // lto" gives the folder step "sub" and then the link step "to".
      for (std::size_t at = 5; at < all.size(); ++at) {
        if (all[at].size() < 2 || (all[at][0] != 'd' && all[at][0] != 'l')) return std::nullopt;
        const std::optional<std::string> step = unescaped(all[at].substr(1));
        if (!step || step->empty()) return std::nullopt;
        record.steps.push_back({all[at][0] == 'l', *step});
      }
      return all.size() == 5 + record.steps.size() ? std::optional<Record>(record) : std::nullopt;
    }
    case 'T': record.kind = RecordKind::Temporary; break;
    case 'M': record.kind = RecordKind::MadeParent; break;
    case 'N': record.kind = RecordKind::Placed; break;
    case 'W': record.kind = RecordKind::InPlace; break;
    case 'R':
      record.kind = RecordKind::Replaced;
      // Layout: letter, folder, name, kept, exactly four words.
      if (!name(3, record.kept) || all.size() != 4) return std::nullopt;
      break;
    case 'B':
      record.kind = RecordKind::FolderBits;
      // Only the folder's bits follow the number, so this kind skips the name check below.
      if (all.size() != 3 || !number(all[2], record.bits)) return std::nullopt;
      return record;
    case 'b':
      record.kind = RecordKind::FileBits;
      // Layout: letter, folder, name, bits.
      if (all.size() != 4 || !number(all[3], record.bits)) return std::nullopt;
      break;
    default: return std::nullopt;
  }
  // Every kind that reaches here has its name as word 2.
  if (!name(2, record.name)) return std::nullopt;
  // These kinds carry only the name, three words in all.
  if ((record.kind == RecordKind::Temporary || record.kind == RecordKind::MadeParent || record.kind == RecordKind::Placed ||
       record.kind == RecordKind::InPlace) &&
      all.size() != 3) {
    return std::nullopt;
  }
  return record;
}

}  // namespace

std::string journalHeader(const platform::ProcessIdentity& owner) {
  // For example, process 4120 started at 99 gives "kvn-journal-1 4120 99" and a line end.
  return std::string(headerWord) + " " + std::to_string(owner.number) + " " + std::to_string(owner.started) + "\n";
}

std::string encodeRecord(const Record& record) {
  std::string line(1, letterOf(record.kind));
  // Only the letter: parsed refuses these with any word after it.
  if (record.kind == RecordKind::Complete || record.kind == RecordKind::Cancelled) return line + "\n";
  line += " " + std::to_string(record.folder);
  switch (record.kind) {
    case RecordKind::Folder:
      line += " " + std::to_string(record.identity.device) + " " + std::to_string(record.identity.index) + " " +
              (record.identity.known ? "1" : "0");
      // The 'l' or 'd' sits right before the name, with no blank, as parsed expects.
      for (const FolderStep& step : record.steps) line += std::string(" ") + (step.link ? 'l' : 'd') + escaped(step.name);
      break;
    case RecordKind::FolderBits: line += " " + std::to_string(record.bits); break;
    case RecordKind::FileBits: line += " " + escaped(record.name) + " " + std::to_string(record.bits); break;
    case RecordKind::Replaced: line += " " + escaped(record.name) + " " + escaped(record.kept); break;
    default: line += " " + escaped(record.name); break;
  }
  return line + "\n";
}

namespace {

// Whether `name` is one entry of the folder it is taken in: a journal's names may never lead out of
// the folder tree it lies in (a journal another user wrote must not steer a run to other files).
bool oneEntry(const std::string& name) {
  // A NUL can come from "%00" in a journal, so it is checked as well.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return false;
  }
  // Windows also takes a backslash as a separator, and a colon names a drive or a file's stream.
  return base::nativePathStyle() == base::PathStyle::Posix || name.find_first_of("\\:") == std::string::npos;
}

bool namesOneEntryEach(const Record& record) {
  for (const FolderStep& step : record.steps) {
    if (!oneEntry(step.name)) return false;
  }
  // An empty name or kept is allowed, since Folder, FolderBits and the two one-letter kinds carry
  // none.
  return (record.name.empty() || oneEntry(record.name)) && (record.kept.empty() || oneEntry(record.kept));
}

}  // namespace

std::optional<JournalText> parseJournal(std::string_view text) {
  const std::size_t firstEnd = text.find('\n');
  // Text with no line end has no whole header, so it is no journal.
  if (firstEnd == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> header = words(text.substr(0, firstEnd));
  JournalText journal;
  if (header.size() != 3 || header[0] != headerWord || !number(header[1], journal.owner.number) ||
      !number(header[2], journal.owner.started)) {
    return std::nullopt;
  }
  std::size_t at = firstEnd + 1;
  // Only lines that end in '\n' are read; the bytes after the last one are dropped.
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;  // cut short by a death: never written whole
    if (std::optional<Record> record = parsed(text.substr(at, end - at))) {
      if (!namesOneEntryEach(*record)) return std::nullopt;  // not a journal this tool wrote
      journal.records.push_back(std::move(*record));
    }
    at = end + 1;
  }
  return journal;
}

}  // namespace transaction
