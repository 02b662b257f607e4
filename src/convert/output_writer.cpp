/*
 * Turns decoded pictures and sample frames into encoded packets written to the output file.
 * WriteVideo asks DecideVideoSync how many copies of a picture to emit, scales it when needed and
 * passes clones to the stream's encode stage. WriteAudio resamples to the encoder's layout, rate
 * and format, stamps timestamps in samples and, for fixed-size encoders, cuts exact frames through
 * a FIFO. Encode drains one encoder and writes its packets under a mutex shared by all streams.
 */
#include "convert/output_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/opt.h>
}

#include "convert/convert_state.h"
#include "convert/stage_pipeline.h"
#include "convert/transcode_error.h"
#include "convert/ts_math.h"
#include "convert/video_sync.h"

namespace lumio {

namespace {

constexpr int kResamplerFilterLength = 16;
constexpr int kResamplerPhaseBits = 10;
constexpr double kResamplerCutoff = 0.8;

// Layouts that only give a channel count become the usual layout of that count, which both
// the resampler and the encoders understand.
void NormaliseLayout(av::ChannelLayout& layout) {
    // E.g. a 2-channel layout of unspecified order becomes the default stereo layout.
    if (layout.get().order == AV_CHANNEL_ORDER_UNSPEC) {
        layout.AssignDefault(layout.channels());
    }
}

}  // namespace

// The muxer's variable-frame-rate flag is read once here and passed to every video sync decision.
OutputWriter::OutputWriter(AVFormatContext* output, const TranscodeOptions& options,
                           const std::atomic<int>* cancelFlag, StageClock* clock)
    : output_(output),
      options_(options),
      cancelFlag_(cancelFlag),
      clock_(clock),
      variableRateContainer_((output->oformat->flags & AVFMT_VARIABLE_FPS) != 0) {}

bool OutputWriter::Interrupted() const {
    // The process-wide flag counts only at exactly 1; the conversion's own cancel flag counts when
    // set.
    return ConversionStopFlag().load() == 1 || (cancelFlag_ != nullptr && cancelFlag_->load());
}

void OutputWriter::Encode(OutputStreamState& stream, AVFrame* frame) {
    AVCodecContext* encoder = stream.encoder.get();
    const bool video = encoder->codec_type == AVMEDIA_TYPE_VIDEO;
    const char* failure = video ? "Video encoding failed\n" : "Audio encoding failed\n";
    int status = avcodec_send_frame(encoder, frame);
    // AVERROR_EOF means the encoder was already flushed, so it is not a failure and the drain
    // below still runs.
    if (status < 0 && status != AVERROR_EOF) {
        RaiseTranscodeError(TranscodeFault::kLibrary, failure);
    }
    AVPacket* packet = stream.packet.get();
    for (;;) {
        status = avcodec_receive_packet(encoder, packet);
        // EAGAIN means the encoder wants more input, EOF that it is fully drained; either way this
        // frame is done.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return;
        }
        if (status < 0) {
            RaiseTranscodeError(TranscodeFault::kLibrary, failure);
        }
        packet->stream_index = stream.stream->index;
        // Packets leave the encoder in its time base, but the muxer needs the stream's.
        av_packet_rescale_ts(packet, encoder->time_base, stream.stream->time_base);
        // The muxer orders the streams' packets by time itself, so the file does not depend
        // on which encoder gets here first.
        const std::lock_guard<std::mutex> lock(muxMutex_);
        const StageClock::Charge charge(clock_, StageKind::kMux);
        if (av_interleaved_write_frame(output_, packet) < 0) {
            RaiseTranscodeError(TranscodeFault::kLibrary);
        }
    }
}

void OutputWriter::SendToEncoder(OutputStreamState& stream, const AVFrame* frame) {
    // The stage gets its own clone, so the caller may reuse its frame at once; buffers are shared
    // by reference, which is why Scaled checks that the picture is writable.
    av::FramePtr copy(av_frame_clone(frame));
    if (!copy) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    stream.encodeStage->Send(StageItem{std::move(copy)});
}

// Gives the stream's picture a buffer in the encoder's size and pixel format; it must have none
// attached.
void AllocatePicture(OutputStreamState& stream) {
    const AVCodecContext* encoder = stream.encoder.get();
    AVFrame* picture = stream.picture.get();
    picture->width = encoder->width;
    picture->height = encoder->height;
    picture->format = encoder->pix_fmt;
    if (av_frame_get_buffer(picture, 0) < 0) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
}

AVFrame* OutputWriter::Scaled(OutputStreamState& stream, AVFrame* decoded) {
    AVCodecContext* encoder = stream.encoder.get();
    // Decided per picture: a stream may change its size midway, and a scaler made for other
    // dimensions would read past the picture.
    if (decoded->width == encoder->width && decoded->height == encoder->height &&
        decoded->format == encoder->pix_fmt) {
        return decoded;
    }
    if (!ScalingPossible(decoded->width, decoded->height, decoded->format, encoder)) {
        RaiseTranscodeError(TranscodeFault::kScaler);
    }
    // The cached call reuses the scaler when the parameters match and otherwise frees it and
    // builds another, so ownership goes into the call and is taken back.
    SwsContext* scaler = sws_getCachedContext(
        stream.scaler.release(), decoded->width, decoded->height,
        static_cast<AVPixelFormat>(decoded->format), encoder->width, encoder->height,
        encoder->pix_fmt, options_.scalerFlags, nullptr, nullptr, nullptr);
    stream.scaler.reset(scaler);
    // On failure the stream holds null, so a later picture starts a scaler afresh.
    if (scaler == nullptr) {
        RaiseTranscodeError(TranscodeFault::kScaler);
    }
    AVFrame* picture = stream.picture.get();
    // The encoder side may still hold the previous picture: scale into a fresh buffer then.
    if (!av_frame_is_writable(picture)) {
        av_frame_unref(picture);
        AllocatePicture(stream);
    }
    sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, picture->data,
              picture->linesize);
    return picture;
}

void OutputWriter::WriteVideo(OutputStreamState& stream, AVFrame* decoded, int64_t inputPtsUs) {
    AVCodecContext* encoder = stream.encoder.get();
    const double timeBase = av_q2d(encoder->time_base);
    // Without an input time the sync counter stands in as the position; otherwise microseconds
    // become ticks, e.g. 2,000,000 us at a 1/25 time base gives 50.
    const double inputTicks = inputPtsUs == AV_NOPTS_VALUE
                                  ? static_cast<double>(stream.syncCounter)
                                  : static_cast<double>(inputPtsUs) / AV_TIME_BASE / timeBase;
    const VideoSyncDecision decision = DecideVideoSync(
        inputTicks, timeBase, stream.syncCounter, options_.videoSyncMethod, variableRateContainer_);
    stream.syncCounter = decision.syncCounter;
    int64_t frames = decision.framesToEmit;
    // Caps the copies at the frames still allowed: a limit of 100 with 98 written leaves at most
    // 2.
    frames = std::min(frames, options_.maxVideoFrames - stream.frameNumber.load());
    if (frames <= 0) {
        return;
    }
    AVFrame* picture = Scaled(stream, decoded);
    // The decoder's picture type would force the encoder's choice of frame type.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    for (int64_t i = 0; i < frames; ++i) {
        // A long gap in the input means many duplicates; a stop must not wait for all of them.
        if (i > 0 && Interrupted()) {
            break;
        }
        picture->pts = stream.syncCounter;
        SendToEncoder(stream, picture);
        ++stream.syncCounter;
        ++stream.frameNumber;
    }
}

// Returns the decoded frame itself when it already matches the encoder; otherwise the stream's
// reused converted frame, or nullptr after a failure that only writes a diagnostic.
AVFrame* OutputWriter::Converted(OutputStreamState& stream, AVFrame* decoded) {
    AVCodecContext* encoder = stream.encoder.get();
    av::ChannelLayout inputLayout;
    inputLayout.Assign(decoded->ch_layout);
    NormaliseLayout(inputLayout);
    if (decoded->sample_rate == encoder->sample_rate && decoded->format == encoder->sample_fmt &&
        av_channel_layout_compare(&inputLayout.get(), &encoder->ch_layout) == 0) {
        return decoded;
    }
    // Rebuilt whenever the input's rate, format or normalised layout differs from what it was
    // built for, so audio changing midway is followed.
    if (!stream.resampler || stream.resamplerRate != decoded->sample_rate ||
        stream.resamplerFormat != decoded->format ||
        av_channel_layout_compare(&inputLayout.get(), &stream.resamplerLayout.get()) != 0) {
        stream.resampler.reset();
        SwrContext* resampler = nullptr;
        int status = swr_alloc_set_opts2(
            &resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
            const_cast<AVChannelLayout*>(&inputLayout.get()),
            static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr);
        // The stream takes the context before the status check, so the raise below leaves no
        // allocated context unowned.
        stream.resampler.reset(resampler);
        if (status >= 0) {
            av_opt_set_int(resampler, "filter_size", kResamplerFilterLength, 0);
            av_opt_set_int(resampler, "phase_shift", kResamplerPhaseBits, 0);
            av_opt_set_int(resampler, "linear_interp", 0, 0);
            av_opt_set_double(resampler, "cutoff", kResamplerCutoff, 0);
            status = swr_init(resampler);
        }
        if (status < 0) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "Can not resample %d channels @ %d Hz to %d channels @ %d Hz\n",
                          inputLayout.channels(), decoded->sample_rate,
                          encoder->ch_layout.nb_channels, encoder->sample_rate);
            RaiseTranscodeError(TranscodeFault::kLibrary, text);
        }
        // Recorded only after a successful setup; the next frame compares against these.
        stream.resamplerRate = decoded->sample_rate;
        stream.resamplerFormat = decoded->format;
        stream.resamplerLayout = inputLayout;
    }
    // An upper bound on the output for this input, counting samples the resampler still holds.
    const int capacity = swr_get_out_samples(stream.resampler.get(), decoded->nb_samples);
    if (capacity < 0) {
        WriteDiagnostic("av_audio_convert() failed\n");
        return nullptr;
    }
    AVFrame* converted = stream.converted.get();
    // nb_samples holds the last produced count, not the buffer size, so a smaller earlier output
    // also forces new buffers, as does a buffer an encoder-side clone still shares.
    if (converted->nb_samples < capacity || !av_frame_is_writable(converted)) {
        av_frame_unref(converted);
        converted->format = encoder->sample_fmt;
        converted->sample_rate = encoder->sample_rate;
        // At least one sample, so a zero capacity still yields a valid buffer.
        converted->nb_samples = std::max(capacity, 1);
        if (av_channel_layout_copy(&converted->ch_layout, &encoder->ch_layout) < 0 ||
            av_frame_get_buffer(converted, 0) < 0) {
            RaiseTranscodeError(TranscodeFault::kLibrary);
        }
    }
    const int produced =
        swr_convert(stream.resampler.get(), converted->extended_data, capacity,
                    const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
    if (produced < 0) {
        WriteDiagnostic("av_audio_convert() failed\n");
        return nullptr;
    }
    converted->nb_samples = produced;
    return converted;
}

// Stamps the frame at slot but never before the next expected pts; slot advances from its own
// value, so the frames of one call stay contiguous.
void OutputWriter::EncodeFromFifo(OutputStreamState& stream, int samples, int64_t& slot) {
    AVCodecContext* encoder = stream.encoder.get();
    AVFrame* frame = stream.audioFrame.get();
    av_frame_unref(frame);
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    frame->nb_samples = samples;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    if (av_audio_fifo_read(stream.fifo.get(), reinterpret_cast<void**>(frame->extended_data),
                           samples) < samples) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    // E.g. slot 44100 with nextAudioPts 45000 gives pts 45000, and nextAudioPts then moves past it
    // by the frame's samples.
    frame->pts = std::max(slot, stream.nextAudioPts);
    slot = ts::Add(slot, samples);
    stream.nextAudioPts = ts::Add(frame->pts, samples);
    SendToEncoder(stream, frame);
    ++stream.frameNumber;
}

void OutputWriter::WriteAudio(OutputStreamState& stream, AVFrame* decoded, int64_t inputPtsUs) {
    // Frames without samples, rate or channels are dropped before they reach the resampler.
    if (decoded->nb_samples <= 0 || decoded->sample_rate <= 0 ||
        decoded->ch_layout.nb_channels <= 0) {
        return;
    }
    AVFrame* samples = Converted(stream, decoded);
    if (samples == nullptr || samples->nb_samples == 0) {
        return;
    }
    AVCodecContext* encoder = stream.encoder.get();
    const int waiting = av_audio_fifo_size(stream.fifo.get());
    // The slot of the first waiting sample follows the input's clock, so audio stays with the
    // pictures across gaps in the input; it never steps back behind what was already encoded.
    const int64_t inputSlot = ts::Rescale(inputPtsUs, AV_TIME_BASE_Q, {1, encoder->sample_rate});
    // The waiting samples come before this frame, so the first one's slot is the input slot less
    // their count: 1 s at 44.1 kHz with 500 waiting gives 44100 - 500 = 43600.
    int64_t slot = ts::Sub(inputSlot, waiting);
    // With no usable slot, stamping continues right after the last stamped sample.
    if (slot == AV_NOPTS_VALUE) {
        slot = stream.nextAudioPts;
    }
    stream.syncCounter = slot;

    // Encoders without a fixed frame size take each converted frame whole; the others need exactly
    // frame_size samples per frame.
    const bool fixedFrameSize = encoder->frame_size > 0 &&
                                !(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    if (!fixedFrameSize) {
        samples->pts = std::max(slot, stream.nextAudioPts);
        stream.nextAudioPts = ts::Add(samples->pts, samples->nb_samples);
        SendToEncoder(stream, samples);
        ++stream.frameNumber;
        return;
    }
    if (av_audio_fifo_write(stream.fifo.get(), reinterpret_cast<void**>(samples->extended_data),
                            samples->nb_samples) < samples->nb_samples) {
        RaiseTranscodeError(TranscodeFault::kLibrary, "av_fifo_realloc2() failed\n");
    }
    // Fewer samples than one frame wait in the FIFO for the next call or FlushSamples.
    while (av_audio_fifo_size(stream.fifo.get()) >= encoder->frame_size) {
        EncodeFromFifo(stream, encoder->frame_size, slot);
    }
}

// Sends the FIFO's remainder as one short frame only when the codec accepts a small last frame;
// otherwise those samples stay unencoded.
void OutputWriter::FlushSamples(OutputStreamState& stream) {
    const AVCodecContext* encoder = stream.encoder.get();
    const int left = stream.fifo ? av_audio_fifo_size(stream.fifo.get()) : 0;
    if (left > 0 && (encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
        // The leftover continues right after the last stamped sample.
        int64_t slot = stream.nextAudioPts;
        EncodeFromFifo(stream, left, slot);
    }
}

}  // namespace lumio
