#pragma once

#include <QString>
#include <ostream>

class QApplication;

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace lumio::test {

// The one QApplication of a widget test process, on the offscreen platform (no display is
// needed), made on first use.
QApplication& GuiApp();

}  // namespace lumio::test
