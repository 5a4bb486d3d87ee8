/*
 * Builds the Help pop-up's text and shows it, wrapped at the word, through textPopup. platformText
 * picks the warning lines from the deployer's platform, and helpPopup places them before the fixed
 * field help.
 */
#include "install/deployment.tool/gui_help.h"

#include "install/deployment.tool/gui.h"

namespace kvn {

const std::string_view helpText =
    "\n"
    "[white]The following two fields are required to deploy the driver:\n"
    "\n"
    "[yellow]Edition\n"
    "[white]Please select which edition of the driver you wish to install. We current support the following:\n"
    "\tUnicode on x64: Korvane Server 8.0 and later, for 64-bit applications\n"
    "\tUnicode on x86: Korvane Server 8.0 and later, for 32-bit applications\n"
    "\tClassic on x64: none, the classic edition is for 32-bit applications only\n"
    "\tClassic on x86: Korvane Server 5 to 7, for legacy 32-bit applications\n"
    "\n"
    "[yellow]Target Path\n"
    "[white]The location of your application. All necessary driver and client files will be deployed to this "
    "folder.\n";

std::string platformText(const std::string& platform) {
  std::string supported;
  std::string notSupported;
  // Only the exact strings "x64" and "x86" match. For "x64" the lines read "for x64 (64 bit) only"
  // and send x86 (32 bit) deployments to that tool.
  if (platform == "x64") {
    supported = "x64 (64 bit)";
    notSupported = "x86 (32 bit)";
  } else if (platform == "x86") {
    supported = "x86 (32 bit)";
    notSupported = "x64 (64 bit)";
  }
  return "[red]WARNING!\n"
         "[white]This deployment tool is for [red]" + supported + " [white]only!\n"
         "[white]For [red]" + notSupported + " [white]deployments please use the [red]" + notSupported +
         " [white]tool!\n";
}

// The warning is joined in front of helpText, so it heads the pop-up.
void GUI::helpPopup() { textPopup("Help", platformText(deployer.platform) + std::string(helpText), tui::Wrap::AtWord); }

}  // namespace kvn
