/*
 * Sends error events to one process-wide sink: the function set by SetEventLogSink, or syslog when
 * none is set. Setting and calling the sink share one mutex. A sink therefore never runs while it
 * is being replaced, and a sink that calls either function would deadlock.
 */
#include "platform/event_log.h"

#include <syslog.h>

#include <mutex>

namespace lumio::platform {
namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

EventLogSink& Sink() {
    static EventLogSink sink;
    return sink;
}

void ReportToSyslog(const std::string& source, const std::string& text) {
    // openlog keeps the ident pointer, so the source lives until closelog.
    openlog(source.c_str(), LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", text.c_str());
    closelog();
}

}  // namespace

void SetEventLogSink(EventLogSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(sink);
}

void ReportErrorEvent(const std::string& source, const std::string& text) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    // An empty std::function tests false, which sends the event to syslog.
    if (Sink()) {
        Sink()(source, text);
    } else {
        ReportToSyslog(source, text);
    }
}

}  // namespace lumio::platform
