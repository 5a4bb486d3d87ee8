// The POSIX clipboard through stand-in tools on PATH: only the tools of the sessions that are
// present are started, writes reach tmux's buffer and the first desktop tool that works, and one
// time limit covers a whole read or write, so hung tools are cut off instead of freezing the caller.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::readFile;
using kvn_test::writeFile;

// Every tool is this one script under the tool's name. It notes how it was started; with a file
// hang-<name> beside it, it notes its process id and never ends; otherwise a reader prints
// clip-<name> (failing when there is none) and a writer stores its input there.
constexpr const char* kStandIn = R"sh(#!/bin/sh
here="$(dirname "$0")"
name="$(basename "$0")"
echo "$name $*" >>"$here/started"
if [ -f "$here/hang-$name" ]; then echo $$ >>"$here/hung"; exec sleep 30; fi
case "$name $*" in
  "wl-paste "*|"xclip "*" -o"|"xsel "*"--output"|"tmux show-buffer")
    [ -f "$here/clip-$name" ] || exit 1
    cat "$here/clip-$name" ;;
  *) cat >"$here/clip-$name" ;;
esac
)sh";

// Stand-in tools and the session variables of one test; the environment is put back afterwards.
class StandInSession {
 public:
  explicit StandInSession(std::vector<std::string> sessions) {
    for (const char* tool : {"wl-copy", "wl-paste", "xclip", "xsel", "tmux"}) {
      writeFile(folder_ / tool, kStandIn);
      fs::permissions(folder_ / tool, fs::perms::owner_all);
    }
    for (const char* name : {"PATH", "WAYLAND_DISPLAY", "DISPLAY", "TMUX"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
      ::unsetenv(name);
    }
    ::setenv("PATH", (folder_.path().string() + ":/usr/bin:/bin").c_str(), 1);
    for (const std::string& name : sessions) ::setenv(name.c_str(), "stand-in", 1);
  }
  ~StandInSession() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void hold(const std::string& tool, const std::string& text) { writeFile(folder_ / ("clip-" + tool), text); }
  void hang(const std::string& tool) { writeFile(folder_ / ("hang-" + tool), ""); }
  std::string held(const std::string& tool) const { return readFile(folder_ / ("clip-" + tool)); }
  std::string started() const { return readFile(folder_ / "started"); }
  std::vector<pid_t> hung() const {
    std::vector<pid_t> ids;
    std::istringstream lines(readFile(folder_ / "hung"));
    for (pid_t id; lines >> id;) ids.push_back(id);
    return ids;
  }

 private:
  kvn_test::TempFolder folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PosixClipboard, ReadStartsOnlyTheToolsOfTheSessionsPresent) {
  struct Case {
    const char* name;
    std::vector<std::string> sessions;
    std::vector<std::pair<std::string, std::string>> holding;  // tool, text
    std::string text;
    std::string started;
  };
  const Case cases[] = {
      {"no session", {}, {{"xclip", "x"}, {"tmux", "t"}}, "", ""},
      {"tmux alone", {"TMUX"}, {{"xclip", "x"}, {"tmux", "t"}}, "t", "tmux show-buffer\n"},
      {"X: xclip fails, xsel answers", {"DISPLAY"}, {{"xsel", "s"}}, "s",
       "xclip -selection clipboard -o\nxsel --clipboard --output\n"},
      {"every session: the desktop comes first", {"WAYLAND_DISPLAY", "DISPLAY", "TMUX"},
       {{"wl-paste", "w"}, {"tmux", "t"}}, "w", "wl-paste --no-newline\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInSession session(c.sessions);
    for (const auto& [tool, text] : c.holding) session.hold(tool, text);
    EXPECT_EQ(platform::readClipboard(), c.text);
    EXPECT_EQ(session.started(), c.started);
  }
}

TEST(PosixClipboard, WriteLoadsTmuxsBufferAndTheFirstDesktopToolThatWorks) {
  {
    StandInSession session({"DISPLAY", "TMUX"});
    EXPECT_TRUE(platform::writeClipboard("kvn -target \"/opt/app\"").ok());
    EXPECT_EQ(session.held("tmux"), "kvn -target \"/opt/app\"");
    EXPECT_EQ(session.held("xclip"), "kvn -target \"/opt/app\"");
    EXPECT_EQ(session.started(), "tmux load-buffer -w -\nxclip -selection clipboard\n");
  }
  {
    StandInSession session({});
    EXPECT_TRUE(platform::writeClipboard("text").failed());
    EXPECT_EQ(session.started(), "");
  }
}

// Every tool hangs: the call still returns, with nothing read, and every tool it started has been
// ended. One limit covers the whole call: the first hung tool uses it up, so no other is started
// (a limit per tool would wait for each in turn). The time taken is printed, not checked.
TEST(PosixClipboard, HungToolsAreCutOffByOneLimitForTheWholeCall) {
  StandInSession session({"WAYLAND_DISPLAY", "DISPLAY", "TMUX"});
  for (const char* tool : {"wl-copy", "wl-paste", "xclip", "xsel", "tmux"}) session.hang(tool);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::readClipboard(), "");
  const auto read = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::writeClipboard("text").failed());
  const auto written = std::chrono::steady_clock::now();
  const auto ms = [](auto span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); };
  std::cout << "clipboard with every tool hung: read " << ms(read - start) << " ms, write " << ms(written - read)
            << " ms\n";

  EXPECT_EQ(session.started(), "wl-paste --no-newline\ntmux load-buffer -w -\n");
  const std::vector<pid_t> hung = session.hung();
  EXPECT_EQ(hung.size(), 2u);
  for (const pid_t id : hung) EXPECT_TRUE(::kill(id, 0) != 0 && errno == ESRCH) << "tool " << id << " still runs";
}

}  // namespace
