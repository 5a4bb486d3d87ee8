/*
 * Provides the two fixed text panels of the main screen: the title banner drawn from bannerArt and
 * the key bindings panel. Both are bordered, never wrapped and not scrollable, so their lines keep
 * the layout written here, and a narrow pane cuts them at its right edge.
 */
#include "install/deployment.tool/gui_text.h"

namespace kvn {

const std::string_view bannerArt =
    "    ██╗  ██╗ ██████╗ ██████╗ ██╗   ██╗ █████╗ ███╗   ██╗███████╗\n"
    "    ██║ ██╔╝██╔═══██╗██╔══██╗██║   ██║██╔══██╗████╗  ██║██╔════╝\n"
    "    █████╔╝ ██║   ██║██████╔╝██║   ██║███████║██╔██╗ ██║█████╗  \n"
    "    ██╔═██╗ ██║   ██║██╔══██╗╚██╗ ██╔╝██╔══██║██║╚██╗██║██╔══╝  \n"
    "    ██║  ██╗╚██████╔╝██║  ██║ ╚████╔╝ ██║  ██║██║ ╚████║███████╗\n"
    "    ╚═╝  ╚═╝ ╚═════╝ ╚═╝  ╚═╝  ╚═══╝  ╚═╝  ╚═╝╚═╝  ╚═══╝╚══════╝\n";

std::unique_ptr<tui::TextView> titleText() {
  auto view = std::make_unique<tui::TextView>();
  view->setText(std::string(bannerArt));
  view->setTextColor(tui::Color::palette(234));
  view->setWrap(tui::Wrap::None);
  view->setBorder(true);
  view->setScrollable(false);  // the art stays put under the wheel and the keys
  return view;
}

std::unique_ptr<tui::TextView> keybindsText() {
  auto view = std::make_unique<tui::TextView>();
  view->setText(
      "Enter: Make Selection\n"
      "Escape: Go Back\n"
      "TAB: Navigate Frames\n"
      "\u2191\u2193\u2190\u2192: Navigate Fields\n"
      "Ctrl + C: Exit");
  view->setTextColor(tui::theme::PrimaryText);
  view->setWrap(tui::Wrap::None);
  view->setBorder(true);
  // Like the banner, the panel ignores the wheel and the scrolling keys, so its five lines stay
  // put.
  view->setScrollable(false);
  view->setTitle("KEYBINDINGS");
  view->setTitleAlign(tui::Align::Left);
  return view;
}

}  // namespace kvn
