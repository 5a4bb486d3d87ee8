#pragma once

// The journal of a copy: a small text file in the folder the copy locks, written before each change
// the copy makes (which temporaries it makes, which files it replaces and under which names it keeps
// their old content, which new entries it places, which bits it changes), so that whoever takes the
// lock next can undo what a run that died left half done, or finish its tidy-up when it had already
// come past its point of no return. One record a line; a line cut short by a death is not a record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "transaction/copy_plan.h"

namespace transaction {

enum class RecordKind {
  Folder,       // names a folder the records after it refer to: its identity and the way from the locked one
  Temporary,    // a temporary entry (file or folder with all it holds) about to be made
  MadeParent,   // a missing folder above the destination about to be made
  Replaced,     // `name` about to be replaced; its old file kept as `kept`
  Placed,       // a new entry about to be placed at `name`
  FolderBits,   // the folder's bits about to change; `bits` are the old ones
  FileBits,     // the file `name`'s bits about to change; `bits` are the old ones
  InPlace,      // `name` about to be written where it stands (no way back)
  Complete,     // the point of no return: everything stands and is durable
  Cancelled,    // the change the record before this one announced was not made
};

struct Record {
  RecordKind kind = RecordKind::Complete;
  int folder = 0;
  std::string name;
  std::string kept;
  unsigned bits = 0;
  std::vector<FolderStep> steps;       // Folder: from the locked folder down
  platform::FileIdentity identity;     // Folder
};

inline Record makeRecord(RecordKind kind, int folder = 0, std::string name = {}, std::string kept = {}, unsigned bits = 0) {
  Record record;
  record.kind = kind;
  record.folder = folder;
  record.name = std::move(name);
  record.kept = std::move(kept);
  record.bits = bits;
  return record;
}

// The name of a journal in the folder it belongs to.
inline constexpr const char* journalPrefix = ".kvn-journal-";

std::string journalHeader(const platform::ProcessIdentity& owner);
std::string encodeRecord(const Record& record);

struct JournalText {
  platform::ProcessIdentity owner;
  std::vector<Record> records;
};
// Nothing when the text is not a journal (no header of ours, or a name that is not one entry of its
// folder, such as ".." or "a/b"): a payload file that happens to carry such a name is never taken for
// one, and no journal leads a run out of the folder it lies in.
std::optional<JournalText> parseJournal(std::string_view text);

}  // namespace transaction
