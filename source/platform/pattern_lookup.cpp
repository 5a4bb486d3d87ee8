/*
 * Expands a path pattern against the file system. First the whole pattern's syntax is checked, and
 * a pattern without wildcards matches only itself, if it exists. Otherwise the last element is
 * split off and the folder part is resolved, recursing while that part still has wildcards. Each
 * resulting folder is then listed, and its entries are matched against the last element. Only a
 * malformed pattern gives an error; missing, non-folder or unreadable folders add nothing.
 */
#include "platform/pattern_lookup.h"

#include "platform/file_status.h"
#include "platform/folder_listing.h"

namespace platform {

namespace {

// The folder part (with its trailing separator) and the last element.
std::pair<std::string, std::string> splitLast(std::string_view path, base::PathStyle style) {
  std::size_t volume = 0;
  // A drive prefix is never split off, so on Windows "C:x*" yields the folder part "C:" and the
  // last element "x*".
  if (style == base::PathStyle::Windows && path.size() >= 2 && path[1] == ':') volume = 2;
  std::size_t end = path.size();
  const auto isSeparator = [&](char c) { return c == '/' || (style == base::PathStyle::Windows && c == '\\'); };
  while (end > volume && !isSeparator(path[end - 1])) --end;
  return {std::string(path.substr(0, end)), std::string(path.substr(end))};
}

// The folder part of a split pattern without its trailing separator; the root and a drive root stay.
std::string trimFolder(const std::string& folder, base::PathStyle style) {
  // A pattern with no folder part is looked up in the current folder.
  if (folder.empty()) return ".";
  const bool windows = style == base::PathStyle::Windows;
  if (folder.size() == 1 && (folder[0] == '/' || (windows && folder[0] == '\\'))) return folder;
  // A bare drive "C:" means that drive's current folder, so it becomes "C:.".
  if (windows && folder.size() == 2 && folder[1] == ':') return folder + ".";
  if (windows && folder.size() == 3 && folder[1] == ':') return folder;
  // Drops the trailing separator, so "a/b/" becomes "a/b".
  return folder.substr(0, folder.size() - 1);
}

// Appends the names in `folder` that match `pattern`, in ascending order.
base::Error globFolder(const std::string& folder, std::string_view pattern, base::PathStyle style,
                 std::vector<std::string>& matches) {
  // Links are followed so that a link to a folder is listed too. A missing entry or a non-folder
  // is not an error; it simply has no entries to match.
  const StatusResult status = queryStatus(folder, FollowLinks::Yes);
  if (status.error.failed() || status.status.kind != FileKind::Folder) return base::Error::success();
  const ListResult listing = listFolder(folder);
  if (listing.error.failed()) return base::Error::success();  // unreadable folders match nothing
  for (const FolderEntry& entry : listing.entries) {
    const base::MatchResult match = base::matchName(pattern, entry.name, style);
    // Cannot occur after globPath's syntax check, but a malformed pattern would stop the whole
    // expansion here.
    if (match.error.failed()) return match.error;
    if (match.matched) matches.push_back(base::joinPath(folder, entry.name, style));
  }
  return base::Error::success();
}

}  // namespace

GlobResult globPath(std::string_view pattern, base::PathStyle style) {
  GlobResult result;
  // Matching against an empty name only checks the pattern's syntax; whether it matched is
  // ignored.
  const base::MatchResult check = base::matchName(pattern, "", style);
  if (check.error.failed()) {
    result.error = check.error;
    return result;
  }
  if (!base::hasWildcard(pattern, style)) {
    const std::string path(pattern);
    // The final link is not followed, so a dangling link still matches itself.
    if (queryStatus(path, FollowLinks::No).error.ok()) result.matches.push_back(path);
    return result;
  }
  const auto [folderPart, last] = splitLast(pattern, style);
  const std::string folder = trimFolder(folderPart, style);
  std::vector<std::string> folders;
  if (!base::hasWildcard(folder, style)) {
    folders.push_back(folder);
  } else {
    // This prevents endless recursion. For example, the Windows pattern "?:\" splits into the
    // folder "?:\" and an empty last element, and trimming leaves that folder as it was.
    if (folder == pattern) {  // nothing left to split off: cannot make progress
      result.error = base::Error::failure(std::string(base::patternErrorText));
      return result;
    }
    GlobResult upper = globPath(folder, style);
    if (upper.error.failed()) return upper;
    folders = std::move(upper.matches);
  }
  for (const std::string& each : folders) {
    result.error = globFolder(each, last, style, result.matches);
    if (result.error.failed()) {
      // On error, no partial matches are returned.
      result.matches.clear();
      return result;
    }
  }
  return result;
}

}  // namespace platform
