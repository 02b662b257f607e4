#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "convert/stage_clock.h"
#include "convert/stream_state.h"
#include "convert/transcode_options.h"

namespace lumio {

// Whether the scaler can turn pictures of this size and format into the encoder's.
bool ScalingPossible(int width, int height, int format, const AVCodecContext* encoder);

// Gives the stream's scaled picture a buffer of the encoder's size and format.
void AllocatePicture(OutputStreamState& stream);

// Turns decoded pictures and samples into the frames the output streams' encoders take, and
// encodes them into the muxer. The preparing side (WriteVideo, WriteAudio, FlushSamples) of a
// stream and its encoding side (Encode) may run on different threads: they meet only through
// the stream's encoder stage, and the muxer is shared under a lock. Every failure it meets is
// a numbered error.
class OutputWriter {
public:
    OutputWriter(AVFormatContext* output, const TranscodeOptions& options,
                 const std::atomic<int>* cancelFlag, StageClock* clock = nullptr);

    // The frame-rate rule and the scaler; the pictures to encode go to the encoder stage.
    void WriteVideo(OutputStreamState& stream, AVFrame* decoded, int64_t inputPtsUs);
    // Resampling and the FIFO; whole encoder frames go to the encoder stage.
    void WriteAudio(OutputStreamState& stream, AVFrame* decoded, int64_t inputPtsUs);
    // Sends what the audio FIFO still holds as a short last frame, when the encoder takes one.
    void FlushSamples(OutputStreamState& stream);
    // Encodes one frame (nullptr drains the encoder) and muxes the packets that come out.
    void Encode(OutputStreamState& stream, AVFrame* frame);

private:
    AVFrame* Scaled(OutputStreamState& stream, AVFrame* decoded);
    AVFrame* Converted(OutputStreamState& stream, AVFrame* decoded);
    void EncodeFromFifo(OutputStreamState& stream, int samples, int64_t& slot);
    void SendToEncoder(OutputStreamState& stream, const AVFrame* frame);
    bool Interrupted() const;

    AVFormatContext* output_;
    const TranscodeOptions& options_;
    const std::atomic<int>* cancelFlag_;
    StageClock* clock_;  // null unless the run is timed
    std::mutex muxMutex_;
    bool variableRateContainer_;
};

}  // namespace lumio
