/*
 * Routes developer trace lines either to a replaceable sink or, when none is set and LUMIO_TRACE
 * is exactly "1", to stderr. One function-local mutex guards both replacing the sink and every
 * emission. The sink therefore runs under that lock and must not itself trace or set the sink,
 * since std::mutex is not recursive.
 */
#include "platform/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace lumio::platform {
namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

TraceSink& Sink() {
    static TraceSink sink;
    return sink;
}

bool TraceEnabledByEnvironment() {
    // Read once, on the first emission without a sink, so later changes to the variable have no
    // effect.
    static const bool enabled = [] {
        const char* v = std::getenv("LUMIO_TRACE");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

}  // namespace

void SetTraceSink(TraceSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(sink);
}

void TraceRaw(std::string_view line) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
        Sink()(line);
    } else if (TraceEnabledByEnvironment()) {
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

void Trace(std::string_view cls, std::string_view method, int number) {
    std::string line;
    line.reserve(cls.size() + method.size() + 16);
    line.append(cls).append("::").append(method).append("-").append(std::to_string(number));
    line.append("\r\n");
    TraceRaw(line);
}

}  // namespace lumio::platform
