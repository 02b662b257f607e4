#pragma once

#include <QColor>
#include <cstdint>

namespace lumio::gui {

// The window logic speaks colours as 0xBBGGRR values: red sits in the lowest byte.
inline QColor ColorFromRef(uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

}  // namespace lumio::gui
