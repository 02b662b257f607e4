/*
 * Routes the media libraries' log lines into the trace sink and keeps each thread's latest error
 * line for the conversion running there. A thread-local pointer names the innermost live capture:
 * a new capture pushes itself and its destructor restores the one it hid, so captures on a thread
 * must end in reverse order. The callback traces each line with the logging object's class name
 * and hands error-level lines to that capture.
 */
#include "convert/library_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/trace.h"

namespace lumio {
namespace {

// The capture of the conversion running on this thread, if any.
thread_local LibraryErrorCapture* t_capture = nullptr;

std::string ContextName(void* context) {
    if (context == nullptr) {
        return {};
    }
    // Library log contexts begin with a pointer to their AVClass, so the first field is read as
    // one.
    const AVClass* cls = *static_cast<const AVClass* const*>(context);
    if (cls == nullptr || cls->item_name == nullptr) {
        return {};
    }
    const char* name = cls->item_name(context);
    return name != nullptr ? name : "";
}

std::string Formatted(const char* format, va_list args) {
    char text[1024];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    // A negative result is a formatting failure; text longer than the buffer is cut, still
    // terminated.
    if (length <= 0) {
        return {};
    }
    std::string message(text);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

void OnLibraryLog(void* context, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) {
        return;
    }
    const std::string message = Formatted(format, args);
    if (message.empty()) {
        return;
    }
    platform::TraceRaw("media[" + ContextName(context) + "] " + message + "\r\n");
    if (level <= AV_LOG_ERROR && t_capture != nullptr) {
        t_capture->Note(message);
    }
}

}  // namespace

void RouteLibraryLog() {
    static std::once_flag routed;
    std::call_once(routed, [] { av_log_set_callback(OnLibraryLog); });
}

void NoteLibraryError(const std::string& message) {
    if (t_capture != nullptr) {
        t_capture->Note(message);
    }
}

LibraryErrorCapture::LibraryErrorCapture() : outer_(t_capture) {
    t_capture = this;
}

LibraryErrorCapture::~LibraryErrorCapture() {
    t_capture = outer_;
}

}  // namespace lumio
