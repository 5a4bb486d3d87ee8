#include "install/deployment.tool/gui_automate.h"

#include <algorithm>

#include "base/terminal_text.h"
#include "install/deployment.tool/gui.h"
#include "tui/widgets/color_tags.h"

namespace kvn {

std::string programName(std::string_view invokedAs, ShellStyle style) {
  const std::string_view separators = style == ShellStyle::Windows ? "\\/:" : "/";
  const std::size_t cut = invokedAs.find_last_of(separators);
  return std::string(cut == std::string_view::npos ? invokedAs : invokedAs.substr(cut + 1));
}

namespace {

std::string doubleQuoted(std::string_view path) {
  std::string quoted(1, '"');
  quoted.append(path).push_back('"');
  return quoted;
}

// On Windows a path cannot hold a double quote, so only the backslashes that end the path can
// change its meaning: they precede the closing quote and would escape it.
std::string quoteForWindows(std::string_view path) {
  const std::size_t lastOther = path.find_last_not_of('\\');
  const std::size_t trailing = lastOther == std::string_view::npos ? path.size() : path.size() - lastOther - 1;
  return doubleQuoted(std::string(path) + std::string(trailing, '\\'));
}

std::string quoteForPosix(std::string_view path) {
  if (path.find_first_of("\"$`\\!") == std::string_view::npos) return doubleQuoted(path);
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string quoteTargetPath(std::string_view path, ShellStyle style) {
  return style == ShellStyle::Windows ? quoteForWindows(path) : quoteForPosix(path);
}

std::string deploymentCommand(std::string_view program, std::string_view edition, std::string_view targetPath,
                              ShellStyle style) {
  return std::string(program) + " -edition " + std::string(edition) + " -target " + quoteTargetPath(targetPath, style);
}

std::string colouredDeploymentCommand(std::string_view program, std::string_view edition,
                                      std::string_view targetPath, ShellStyle style) {
  // The values are shown as they are: a path holding "[red]" must not turn into a colour, and one
  // holding a line feed stays on its line (the clipboard gets the command itself).
  const auto shown = [](std::string_view value) { return tui::escapeColorTags(base::visibleText(value)); };
  return shown(program) + " [yellow]-edition [white]" + shown(edition) + " [yellow]-target [white]" +
         shown(quoteTargetPath(targetPath, style));
}

void GUI::automatePopup() {
  const std::string program = programName(programArgument());
  const std::string clipText = deploymentCommand(program, deployer.edition, deployer.targetPath);
  // The pop-up shows the command whatever happened, and says only what is known of the clipboard:
  // "copied" is said only where a clipboard took it.
  std::string_view lead = automateText;
  switch (writeClipboard(clipText)) {
    case ClipboardWrite::Copied: lead = automateText; break;
    case ClipboardWrite::SentToTerminal: lead = automateSentToTerminalText; break;
    case ClipboardWrite::NotCopied: lead = automateNotCopiedText; break;
  }
  textPopup("Automate", std::string(lead) + colouredDeploymentCommand(program, deployer.edition, deployer.targetPath),
            tui::Wrap::AtWord);
}

}  // namespace kvn
