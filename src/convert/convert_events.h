#pragma once

#include <cstdint>
#include <string>

namespace lumio {

// What the convert service reports every second.
struct ConvertProgress {
    uint64_t done = 0;
    uint64_t total = 0;
    uint32_t elapsedSeconds = 0;
    bool operator==(const ConvertProgress&) const = default;
};

// How a convert service tells its owner how a conversion goes; called on its threads.
class ConvertEvents {
public:
    virtual ~ConvertEvents() = default;

    virtual void OnConvertProgress(const ConvertProgress& progress) = 0;
    // The converted file is in place at outputPath.
    virtual void OnConverted(const std::string& outputPath) = 0;
    // The conversion failed; the unconverted download was put at keptPath (empty when it
    // could not be moved). libraryError names what the media libraries stumbled on.
    virtual void OnConvertFailed(const std::string& keptPath, const std::string& libraryError) = 0;
};

}  // namespace lumio
