#pragma once

#include <string>

namespace lumio::gui {

// The desktop's proxy as a proxy text: the http_proxy (or HTTP_PROXY) variable when set, else
// GNOME's manual proxy (org.gnome.system.proxy through gsettings) where GNOME's settings
// exist; empty when neither names one.
std::string SystemProxyText();

}  // namespace lumio::gui
