#pragma once

namespace lumio::gui {

// Installs, once per process, the accessibility interfaces Qt's own leave short on Linux:
// - a list that cannot be typed into (QComboBox) with an accessible name is announced by that
//   name, with its current entry as its value and text, as the line edits are; Qt names it by
//   its current entry on Unix;
// - a button whose menu is its direct child (QPushButton with a QMenu child) lists the menu as
//   its child, so the menu and its entries are reachable from the window while it is open;
//   Qt keeps pop-ups out of the application's tree.
void InstallAccessibleInterfaces();

}  // namespace lumio::gui
