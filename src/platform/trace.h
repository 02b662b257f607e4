#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumio::platform {

// Developer trace lines ("Class::Method-N\r\n"). They never reach a user and never carry a
// secret. Silent unless LUMIO_TRACE=1, in which case they go to stderr.
using TraceSink = std::function<void(std::string_view line)>;

// Replaces the sink (tests record lines with it); an empty function restores the default.
void SetTraceSink(TraceSink sink);

// Emits one raw line; the caller supplies the line end.
void TraceRaw(std::string_view line);

// Emits "cls::method-number\r\n".
void Trace(std::string_view cls, std::string_view method, int number);

}  // namespace lumio::platform
