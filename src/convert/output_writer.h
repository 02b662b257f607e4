#pragma once

#include <atomic>
#include <cstdint>

#include "convert/stream_state.h"
#include "convert/transcode_options.h"

namespace lumio {

// Whether the scaler can turn pictures of this size and format into the encoder's.
bool ScalingPossible(int width, int height, int format, const AVCodecContext* encoder);

// Gives the stream's scaled picture a buffer of the encoder's size and format.
void AllocatePicture(OutputStreamState& stream);

// Feeds decoded pictures and samples to the output streams' encoders and hands the packets
// to the muxer. Every failure it meets is a numbered error.
class OutputWriter {
public:
    OutputWriter(AVFormatContext* output, const TranscodeOptions& options,
                 const std::atomic<int>* cancelFlag);

    void WriteVideo(OutputStreamState& stream, AVFrame* decoded, int64_t inputPtsUs);
    void WriteAudio(OutputStreamState& stream, AVFrame* decoded, int64_t inputPtsUs);
    // Encodes what the audio FIFO still holds and drains the encoder.
    void Flush(OutputStreamState& stream);

    int64_t droppedFrames() const { return dropped_; }
    int64_t duplicatedFrames() const { return duplicated_; }

private:
    AVFrame* Scaled(OutputStreamState& stream, AVFrame* decoded);
    AVFrame* Converted(OutputStreamState& stream, AVFrame* decoded);
    void EncodeFromFifo(OutputStreamState& stream, int samples, int64_t& slot);
    void Encode(OutputStreamState& stream, AVFrame* frame);
    bool Interrupted() const;

    AVFormatContext* output_;
    const TranscodeOptions& options_;
    const std::atomic<int>* cancelFlag_;
    av::PacketPtr packet_;
    bool variableRateContainer_;
    int64_t dropped_ = 0;
    int64_t duplicated_ = 0;
};

}  // namespace lumio
