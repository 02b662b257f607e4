#include "gui/about_credits.h"

#include <QStringList>
#include <array>

namespace lumio::gui {
namespace {

struct Credit {
    const char* component;
    const char* licence;
};

// Debian's FFmpeg libraries are built with their GPL parts, so they come under the GPL.
constexpr std::array kCredits = {
    Credit{"Qt 6", "LGPL-3.0-only"}, Credit{"FFmpeg", "GPL-2.0-or-later"},
    Credit{"OpenSSL", "Apache-2.0"}, Credit{"libsodium", "ISC"},
    Credit{"zlib", "Zlib"},          Credit{"SQLite", "public domain"},
};

}  // namespace

QString CreditsText() {
    QStringList lines;
    for (const Credit& credit : kCredits) {
        lines << QStringLiteral("%1: %2").arg(QString::fromLatin1(credit.component),
                                              QString::fromLatin1(credit.licence));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace lumio::gui
