#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumio {

// The kinds of work a conversion is made of, as its two-core bound counts them.
enum class StageKind : std::size_t {
    kVideoDecode,  // reading the input (when it has video to convert) and decoding pictures
    kVideoEncode,  // the frame-rate rule, the scaler and the video encoder
    kAudioDecode,  // decoding sound (and reading the input for a file of sound alone)
    kAudioEncode,  // resampling, the FIFO and the audio encoder
    kMux,          // writing the container
};
inline constexpr std::size_t kStageKindCount = 5;

inline StageKind DecodingOf(bool video) {
    return video ? StageKind::kVideoDecode : StageKind::kAudioDecode;
}

inline StageKind EncodingOf(bool video) {
    return video ? StageKind::kVideoEncode : StageKind::kAudioEncode;
}

// CPU time per kind of work in a run whose stages all run on one thread with one codec
// thread each: what each stage costs alone. Times are the thread's CPU clock, so waits and
// other processes do not count.
struct StageTimes {
    std::array<int64_t, kStageKindCount> nanoseconds{};

    double Seconds(StageKind kind) const {
        return static_cast<double>(nanoseconds[static_cast<std::size_t>(kind)]) / 1e9;
    }
};

// Charges the calling thread's CPU time to one kind of work at a time. A Charge switches the
// kind for its scope; the kind it replaced resumes after it, so nested work (a decoded picture
// scaled, encoded and muxed before decoding goes on) is charged to each part once.
class StageClock {
public:
    explicit StageClock(StageTimes& times);

    class Charge {
    public:
        Charge(StageClock* clock, StageKind kind);
        ~Charge();
        Charge(const Charge&) = delete;
        Charge& operator=(const Charge&) = delete;

    private:
        StageClock* clock_;
        StageKind previous_{};
        bool hadKind_ = false;
    };

private:
    void Switch(StageKind kind, bool active);

    StageTimes& times_;
    StageKind current_{};
    bool active_ = false;
    int64_t mark_ = 0;
};

}  // namespace lumio
