#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "convert/av_ptr.h"

namespace lumio {

struct OutputStreamState;
class Stage;

// One per stream of the input; times are in microseconds on the output's clock (the input
// file's offset already applied).
struct InputStreamState {
    int index = 0;
    AVStream* stream = nullptr;
    av::CodecPtr decoder;
    bool decodingNeeded = false;
    bool discard = true;  // until an output stream claims it
    int64_t nextPts = AV_NOPTS_VALUE;
    int64_t pts = 0;
    std::vector<OutputStreamState*> outputs;
};

// One per stream of the output.
struct OutputStreamState {
    AVStream* stream = nullptr;
    const AVCodec* codec = nullptr;
    av::CodecPtr encoder;
    InputStreamState* source = nullptr;
    bool encodingNeeded = false;
    // Frames handed to the encoder; read by the packet loop for the frame limits.
    std::atomic<int64_t> frameNumber{0};
    // Video: the next frame's slot in encoder time-base units. Audio: in samples.
    int64_t syncCounter = 0;

    // video
    bool rescaleNeeded = false;
    av::FramePtr picture;
    av::ScalerPtr scaler;

    // audio
    bool resampleNeeded = false;
    av::ResamplerPtr resampler;
    int resamplerRate = 0;
    int resamplerFormat = AV_SAMPLE_FMT_NONE;
    av::ChannelLayout resamplerLayout;
    av::FramePtr converted;
    av::FramePtr audioFrame;
    av::FifoPtr fifo;
    int64_t nextAudioPts = 0;  // in samples; keeps the encoder's input strictly increasing

    // Scaling or resampling, then the encoder; each may run on a thread of its own.
    Stage* prepareStage = nullptr;
    Stage* encodeStage = nullptr;
    av::PacketPtr packet;  // the encoder's output, owned by the encoder's stage

    AVMediaType type() const { return encoder->codec_type; }
};

}  // namespace lumio
