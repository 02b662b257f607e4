#pragma once

#include <functional>
#include <string>

namespace lumio::platform {

// Error events (crash reports of worker threads). The default sink is syslog with the source
// as ident at LOG_ERR; tests install a recording sink.
using EventLogSink = std::function<void(const std::string& source, const std::string& text)>;

void SetEventLogSink(EventLogSink sink);  // empty function restores syslog
void ReportErrorEvent(const std::string& source, const std::string& text);

}  // namespace lumio::platform
