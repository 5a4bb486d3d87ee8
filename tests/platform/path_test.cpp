/*
 * Checks the pure path functions of base in both path styles as tables of input and expected
 * result, so a changed rule fails as one row labelled with its input. The Windows style accepts
 * either separator and writes backslashes. It keeps the drive, share, device or extended prefix as
 * the volume, and ".." never climbs above that volume. The POSIX style treats a backslash as an
 * ordinary character. cleanPath underlies the others: joinPath cleans its result, and
 * isSameOrInside compares cleaned paths.
 */
#include <gtest/gtest.h>

#include "base/path.h"

namespace {

using base::PathStyle;

// Holds an input and its expected result.
struct PathCase {
  const char* input;
  const char* expected;
};

TEST(CleanPath, PosixRules) {
  // Worked example "a/../../b": "a" cancels the first "..", and the second has nothing left to
  // cancel, so a relative path keeps it as "../b". Above the root it is dropped instead, so "/.."
  // gives "/". Names with dots that are not "." or ".." elements, such as "..." and "..c", stay as
  // they are.
  const PathCase cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a", "a"},
      {"a/", "a"},
      {"a//b///c//", "a/b/c"},
      {"/a/./b/.", "/a/b"},
      {"a/b/../c", "a/c"},
      {"a/..", "."},
      {"../a", "../a"},
      {"../../a/../b", "../../b"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"a/../../b", "../b"},
      {"a\\b/c", "a\\b/c"},  // a backslash is an ordinary character here
      {"/opt/app/files/x64/unicode/", "/opt/app/files/x64/unicode"},
      {"...", "..."},
      {"a/.b/..c", "a/.b/..c"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(base::cleanPath(c.input, PathStyle::Posix), c.expected) << "input: " << c.input;
  }
}

TEST(CleanPath, WindowsRules) {
  // "C:" becomes "C:." because a bare drive means that drive's current folder, not its root.
  // "C:App\..\.." cancels App and keeps one ".." as "C:..". A drive or share root keeps its
  // trailing backslash. "ab:c" is not a drive, so it gets the same ".\" prefix as "b:".
  const PathCase cases[] = {
      {"", "."},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"c:\\App\\", "c:\\App"},
      {"C:/App/sub/", "C:\\App\\sub"},
      {"C:\\App\\\\sub\\.\\x\\..", "C:\\App\\sub"},
      {"C:\\..\\App", "C:\\App"},
      {"C:App\\..\\..", "C:.."},
      {"\\App\\", "\\App"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\share\\", "\\\\host\\share\\"},
      {"//host/share/dir/../x/", "\\\\host\\share\\x"},
      {"\\\\host\\share\\..\\..", "\\\\host\\share\\"},
      {"a/b\\c//", "a\\b\\c"},
      {"..\\a", "..\\a"},
      {"a\\..\\b:", ".\\b:"},  // stays relative: not the drive "b:" (found by fuzzing)
      {"x:y", "x:y"},
      {"ab:c\\d", ".\\ab:c\\d"},
      // Device and extended prefixes stay the volume: "\\.\Z:\dir" once became "\Z:\dir".
      {"\\\\.\\Z:\\dir\\", "\\\\.\\Z:\\dir"},
      {"\\\\?\\Z:\\dir\\..\\x", "\\\\?\\Z:\\x"},
      {"//./Z:/dir", "\\\\.\\Z:\\dir"},
      {"\\\\?\\Z:\\..", "\\\\?\\Z:\\"},
      {"\\\\?\\UNC\\host\\share\\dir\\..\\..", "\\\\?\\UNC\\host\\share\\"},
      {"\\\\.\\PIPE\\name", "\\\\.\\PIPE\\name"},
      {"\\\\.\\C:", "\\\\.\\C:"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(base::cleanPath(c.input, PathStyle::Windows), c.expected) << "input: " << c.input;
  }
}

// Containment compares whole elements after cleaning: "files2" and "filesx" are not inside
// "files", and ".." can lead out. Case counts in the POSIX style only; the Windows style matches
// "TOOL" with "Tool" and "HOST" with "host". The root "/" holds every absolute path.
TEST(IsSameOrInside, ComparesWholeElements) {
  struct Case {
    const char* path;
    const char* folder;
    PathStyle style;
    bool inside;
  };
  const Case cases[] = {
      {"/opt/tool/files", "/opt/tool/files", PathStyle::Posix, true},
      {"/opt/tool/files/x64/unicode/docs", "/opt/tool/files", PathStyle::Posix, true},
      {"/opt/tool/files/../app", "/opt/tool/files", PathStyle::Posix, false},
      {"/opt/tool/files2", "/opt/tool/files", PathStyle::Posix, false},
      {"/opt/tool", "/opt/tool/files", PathStyle::Posix, false},
      {"/opt/Tool/files", "/opt/tool/files", PathStyle::Posix, false},
      {"/anything", "/", PathStyle::Posix, true},
      {"c:\\TOOL\\Files\\x64", "C:\\Tool\\files", PathStyle::Windows, true},
      {"C:/Tool/files/", "C:\\Tool\\files", PathStyle::Windows, true},
      {"C:\\Tool\\filesx", "C:\\Tool\\files", PathStyle::Windows, false},
      {"D:\\Tool\\files", "C:\\Tool\\files", PathStyle::Windows, false},
      {"C:\\App", "C:\\", PathStyle::Windows, true},
      {"\\\\host\\share\\tool\\files\\x", "\\\\HOST\\share\\tool\\files", PathStyle::Windows, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::isSameOrInside(c.path, c.folder, c.style), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(DeviceReach, TellsDevicesFromFoldersOnVolumes) {
  using base::DeviceReach;
  struct Case {
    const char* path;
    DeviceReach reach;
  };
  // None covers folders on drives and shares, even through device or extended prefixes. It also
  // covers names that only begin like a device: CONSOLE, COM0, COM10, LPT, auxiliary.
  // OutsideVolumes covers a raw volume, a physical drive, a volume by id, pipes and a bare prefix.
  // ReservedName matches any element, with an extension or trailing dots and blanks, including
  // CONIN$ and COM followed by superscript one (UTF-8 C2 B9).
  const Case cases[] = {
      {"C:\\App", DeviceReach::None},
      {"Z:", DeviceReach::None},
      {"C:relative\\dir", DeviceReach::None},
      {"\\\\server\\share\\App", DeviceReach::None},
      {"\\\\.\\Z:\\dir", DeviceReach::None},
      {"\\\\?\\Z:\\", DeviceReach::None},
      {"\\\\?\\UNC\\server\\share\\App", DeviceReach::None},
      {"C:\\CONSOLE\\NULL\\COM0\\COM10\\LPT\\auxiliary", DeviceReach::None},
      {"\\\\.\\Z:", DeviceReach::OutsideVolumes},  // the raw volume, not its root folder
      {"\\\\?\\C:", DeviceReach::OutsideVolumes},
      {"\\\\.\\PhysicalDrive0", DeviceReach::OutsideVolumes},
      {"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\App", DeviceReach::OutsideVolumes},
      {"\\\\.\\PIPE\\x", DeviceReach::OutsideVolumes},
      {"\\\\.\\UNC\\server", DeviceReach::OutsideVolumes},
      {"\\\\.\\", DeviceReach::OutsideVolumes},
      {"NUL", DeviceReach::ReservedName},
      {"C:\\App\\nul", DeviceReach::ReservedName},
      {"C:\\con\\App", DeviceReach::ReservedName},
      {"C:\\App\\COM1.txt", DeviceReach::ReservedName},
      {"C:\\App\\lpt9", DeviceReach::ReservedName},
      {"C:\\App\\AUX .  ", DeviceReach::ReservedName},
      {"C:\\App\\PRN.", DeviceReach::ReservedName},
      {"C:/App/CONIN$", DeviceReach::ReservedName},
      {"C:\\App\\COM\xC2\xB9", DeviceReach::ReservedName},
      {"\\\\server\\share\\CON", DeviceReach::ReservedName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::deviceReach(c.path, PathStyle::Windows), c.reach) << c.path;
  }
  // The POSIX style knows no devices by name: "/tmp/NUL" is an ordinary file.
  EXPECT_EQ(base::deviceReach("/tmp/NUL", PathStyle::Posix), DeviceReach::None);
}

TEST(JoinPath, JoinsWithTheStyleSeparatorAndCleans) {
  // The joined path is cleaned, so trailing separators and a second part of "/" add nothing, and a
  // leading "." is dropped. Unlike cleanPath(""), two empty parts give an empty result, and one
  // empty part gives the other part unchanged.
  EXPECT_EQ(base::joinPath("/opt/tool", "files/x64/unicode/", PathStyle::Posix), "/opt/tool/files/x64/unicode");
  EXPECT_EQ(base::joinPath("C:\\Tool", "files/x64/unicode/", PathStyle::Windows), "C:\\Tool\\files\\x64\\unicode");
  EXPECT_EQ(base::joinPath("C:/App/", "/", PathStyle::Windows), "C:\\App");
  EXPECT_EQ(base::joinPath("/srv/app//", "/", PathStyle::Posix), "/srv/app");
  EXPECT_EQ(base::joinPath(".", "kvn_deployment.log", PathStyle::Posix), "kvn_deployment.log");
  EXPECT_EQ(base::joinPath("", "a", PathStyle::Posix), "a");
  EXPECT_EQ(base::joinPath("a", "", PathStyle::Posix), "a");
  EXPECT_EQ(base::joinPath("", "", PathStyle::Posix), "");
}

TEST(ParentFolderAndBaseName, SplitTheLastElement) {
  struct Case {
    const char* input;
    PathStyle style;
    const char* parent;
    const char* base;
  };
  // A root is its own parent and its own base name, and an empty path gives "." for both. A
  // trailing separator is ignored ("a/b/" gives base "b"). Windows results use backslashes, and a
  // parent that is a drive, share or extended root keeps its trailing backslash.
  const Case cases[] = {
      {"/opt/tool/kvn_my.deployment.x64", PathStyle::Posix, "/opt/tool", "kvn_my.deployment.x64"},
      {"tool", PathStyle::Posix, ".", "tool"},
      {"/tool", PathStyle::Posix, "/", "tool"},
      {"/", PathStyle::Posix, "/", "/"},
      {"a/b/", PathStyle::Posix, "a/b", "b"},
      {"", PathStyle::Posix, ".", "."},
      {"C:\\Tool\\kvn.exe", PathStyle::Windows, "C:\\Tool", "kvn.exe"},
      {"C:/Tool/kvn.exe", PathStyle::Windows, "C:\\Tool", "kvn.exe"},
      {"C:\\kvn.exe", PathStyle::Windows, "C:\\", "kvn.exe"},
      {"\\\\host\\share\\kvn.exe", PathStyle::Windows, "\\\\host\\share\\", "kvn.exe"},
      {"\\\\.\\Z:\\dir\\kvn.exe", PathStyle::Windows, "\\\\.\\Z:\\dir", "kvn.exe"},
      {"\\\\?\\Z:\\kvn.exe", PathStyle::Windows, "\\\\?\\Z:\\", "kvn.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::parentFolder(c.input, c.style), c.parent) << "input: " << c.input;
    EXPECT_EQ(base::baseName(c.input, c.style), c.base) << "input: " << c.input;
  }
}

}  // namespace
