/*
 * Reads the input packet by packet, decodes each packet of a stream an output uses, and hands the
 * decoded pictures and sample blocks to each output stream's stages, which scale or resample,
 * encode and mux them. RunPacketLoop fixes the order: streams are paired with outputs, codecs
 * opened, the writer made, the header written and the stages built before any packet is read; the
 * decoders are then drained, the stages joined and the trailer written. Times on each input stream
 * (pts, nextPts) are kept in microseconds, and inputOffset_ shifts every packet so that clock
 * restarts in the input do not reach the output. Failures are raised as numbered transcode errors,
 * and a stage thread's failure reaches this thread through the pipeline's Join in Flush.
 */
#include <algorithm>
#include <limits>
#include <thread>

#include "convert/codec_threads.h"
#include "convert/convert_state.h"
#include "convert/stage_pipeline.h"
#include "convert/transcode_error.h"
#include "convert/transcode_run.h"
#include "convert/ts_math.h"

namespace lumio {

namespace {

// A decoder that keeps failing without consuming anything must not hold the loop.
constexpr int kMaxDecodeErrorsPerPacket = 64;

// Room between stages: enough to ride out the uneven pace of decoding and encoding (a key
// picture costs several others), few enough that the pictures waiting in the queues stay
// about ten megabytes at 720p. Three places left the decoder and the encoder waiting on
// each other: eight took 1.5-2 % off the wall time of the full-size profiles.
constexpr size_t kPicturesBetweenStages = 8;
constexpr size_t kSampleBlocksBetweenStages = 16;

// Any one of these threading capabilities counts as the encoder having threads of its own when the
// video's thread plan is made.
constexpr int kCodecThreadCaps =
    AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS;

// The MPEG-family encoders take a picture as it is, without copying it, when its rows lie as
// far apart as in their own pictures, which carry 16 pixels of edge on every side. Pictures
// decoded into buffers that much larger match them; other encoders read them as any other.
constexpr int kEncoderPictureEdge = 16;

// The default allocator sizes its buffer from the frame's width and height, so they are widened
// for the call and restored after it. A 1280x720 picture gets a buffer laid out for 1312x752, yet
// the decoder still sees 1280x720. Restoring the size matters: the decoder and every stage after
// it read width and height as the picture's real size.
int GetEncoderSizedBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    frame->width += 2 * kEncoderPictureEdge;
    frame->height += 2 * kEncoderPictureEdge;
    const int result = avcodec_default_get_buffer2(decoder, frame, flags);
    frame->width -= 2 * kEncoderPictureEdge;
    frame->height -= 2 * kEncoderPictureEdge;
    return result;
}

// A rate with a zero or negative part counts as unknown. The decoder's rate is tried first, then
// the stream's r_frame_rate, and 25 pictures a second is used when neither is known.
AVRational FrameRateOf(const AVCodecContext* decoder, const AVStream* stream) {
    if (decoder->framerate.num > 0 && decoder->framerate.den > 0) {
        return decoder->framerate;
    }
    if (stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0) {
        return stream->r_frame_rate;
    }
    return AVRational{25, 1};
}

// Pictures per second times their size: what a video codec's work grows with.
double PixelRate(int width, int height, AVRational rate) {
    // Returns 0 when the rate is unknown, which VideoCodecThreads reads as having no ratio. For
    // example, 1280x720 at 25/1 gives 23 040 000.
    return rate.num > 0 && rate.den > 0 ? double(width) * height * av_q2d(rate) : 0;
}

}  // namespace

// The format is range-checked before the cast, so a negative or out-of-range value never reaches
// the scaler's lookup. The encoder's size must be positive as well, because the scaler context is
// built with it.
bool ScalingPossible(int width, int height, int format, const AVCodecContext* encoder) {
    // The scaler asserts (aborts the process) on a format it has no description for, which an
    // input whose pictures were never probed reports.
    return width > 0 && height > 0 && format >= 0 && format < AV_PIX_FMT_NB &&
           sws_isSupportedInput(static_cast<AVPixelFormat>(format)) && encoder->width > 0 &&
           encoder->height > 0 && sws_isSupportedOutput(encoder->pix_fmt);
}

// The order is required. ConnectStreams marks the inputs to decode before OpenCodecs opens their
// decoders, and the encoders' parameters are copied into the output streams before the header is
// written. BuildStages comes after the writer is made, because every stage's work calls writer_.
void TranscodeRun::RunPacketLoop() {
    ConnectStreams();
    OpenCodecs();
    writer_ =
        std::make_unique<OutputWriter>(output_.get(), options_, request_.cancelFlag, clock_.get());
    decoded_.reset(av_frame_alloc());
    av::PacketPtr packet(av_packet_alloc());
    // Either allocation failing is a library fault, and it is raised before anything is written to
    // the output.
    if (!decoded_ || !packet) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    WriteHeader();
    BuildStages();
    // Reading is charged to the video when there is video to convert, else to the sound.
    const StageKind reading = DecodingOf(!options_.videoDisabled);
    // The loop also ends once a stage thread has failed. That failure is not raised here; it is
    // rethrown by Join inside Flush.
    while (!InputExhausted() && !stages_->Failed()) {
        // Every failed read, not only the end of the file, is taken as the end of the input. The
        // continue lets the loop condition see inputAtEnd_, which ends the loop.
        if (!ReadPacket(packet.get(), reading)) {
            inputAtEnd_ = true;
            continue;
        }
        const int index = packet->stream_index;
        InputStreamState* stream = index >= 0 && index < static_cast<int>(inputs_.size())
                                       ? inputs_[static_cast<size_t>(index)].get()
                                       : nullptr;
        // Packets of an unknown stream index, or of an input no output uses, are skipped and only
        // unreferenced below.
        if (stream != nullptr && !stream->discard) {
            AdjustTimestamps(*stream, packet.get());
            // Only the bytes of packets that are used are counted, so the percentage is of the
            // whole input counted this way. It can stay below 100 when the file carries other
            // streams.
            bytesRead_ += packet->size;
            if (CancelRequested()) {
                // The unref at the end of the loop body is skipped by this break, so the packet is
                // released here.
                av_packet_unref(packet.get());
                break;
            }
            // A packet counts only when decoding it met no error at all. If no packet in the whole
            // run counts, the run ends with kUnusable after the trailer has been written.
            if (TranscodePacket(*stream, packet.get())) {
                transcodedSomething_ = true;
                if (request_.percentOut != nullptr && inputSize_ > 0) {
                    // For example, 30 000 000 bytes read of a 120 000 000-byte input stores 25.
                    // The min keeps the value at 100 or below even if more is read than
                    // inputSize_.
                    request_.percentOut->store(
                        static_cast<int>(std::min<int64_t>(100, bytesRead_ * 100 / inputSize_)));
                }
            }
        }
        av_packet_unref(packet.get());
        // A stop flag of 1 ends reading after this packet, but the decoders are still drained and
        // the trailer still written.
        if (ConversionStopFlag().load() == 1) {
            break;
        }
    }
    // Flush drains every encoder into the muxer, so it must come before the trailer.
    Flush();
    WriteTrailer();
    if (!transcodedSomething_) {
        RaiseTranscodeError(TranscodeFault::kUnusable);
    }
}

bool TranscodeRun::ReadPacket(AVPacket* packet, StageKind reading) {
    const StageClock::Charge charge(clock_.get(), reading);
    return av_read_frame(input_.get(), packet) >= 0;
}

void TranscodeRun::WriteHeader() {
    const StageClock::Charge charge(clock_.get(), StageKind::kMux);
    if (avformat_write_header(output_.get(), nullptr) < 0) {
        RaiseTranscodeError(
            TranscodeFault::kUnusable,
            "Could not write header for output file #0 (incorrect codec parameters ?)\n");
    }
}

void TranscodeRun::WriteTrailer() {
    const StageClock::Charge charge(clock_.get(), StageKind::kMux);
    if (av_write_trailer(output_.get()) < 0) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
}

// With one input file, serving the output stream that lags most means reading that file's
// next packet until it ends; the frame limits still end the loop per stream.
bool TranscodeRun::InputExhausted() const {
    for (const auto& stream : outputs_) {
        const int64_t limit = stream->type() == AVMEDIA_TYPE_VIDEO ? options_.maxVideoFrames
                                                                   : options_.maxAudioFrames;
        if (stream->frameNumber.load() >= limit) {
            return true;
        }
    }
    return inputAtEnd_ || outputs_.empty();
}

// Per output stream: its preparing stage (scaler or resampler) feeds its encoder's stage.
// Threaded, the two share a thread of their own, behind a short queue: a thread for each took
// about 6 % more CPU on two cores (one more hand-over and one more cache a picture crosses),
// for an overlap the reading thread and the other stream's thread already fill.
void TranscodeRun::BuildStages() {
    // Each encoder stage is added before its preparing stage so the preparing stage's finisher can
    // reach it. Because it is added with ownThread false, it has no queue: Send encodes directly
    // on the preparing stage's thread, and Finish drains the encoder at once. Audio's finisher
    // flushes the FIFO first, so the short last frame is encoded before the drain. Video's
    // finisher only finishes the encoder stage.
    stages_ = std::make_unique<StagePipeline>(threadedStages_);
    for (auto& owned : outputs_) {
        OutputStreamState* stream = owned.get();
        const bool video = stream->type() == AVMEDIA_TYPE_VIDEO;
        const size_t capacity = video ? kPicturesBetweenStages : kSampleBlocksBetweenStages;
        const StageKind kind = EncodingOf(video);
        StageClock* clock = clock_.get();
        stream->encodeStage = &stages_->Add(
            "ConvertEncode", capacity,
            [this, stream, clock, kind](StageItem& item) {
                const StageClock::Charge charge(clock, kind);
                writer_->Encode(*stream, item.frame.get());
            },
            [this, stream, clock, kind] {
                const StageClock::Charge charge(clock, kind);
                writer_->Encode(*stream, nullptr);
            },
            false);
        if (video) {
            stream->prepareStage = &stages_->Add(
                "ConvertVideo", capacity,
                [this, stream, clock, kind](StageItem& item) {
                    const StageClock::Charge charge(clock, kind);
                    writer_->WriteVideo(*stream, item.frame.get(), item.time);
                },
                [stream] { stream->encodeStage->Finish(); });
        } else {
            stream->prepareStage = &stages_->Add(
                "ConvertAudio", capacity,
                [this, stream, clock, kind](StageItem& item) {
                    const StageClock::Charge charge(clock, kind);
                    writer_->WriteAudio(*stream, item.frame.get(), item.time);
                },
                [this, stream, clock, kind] {
                    const StageClock::Charge charge(clock, kind);
                    writer_->FlushSamples(*stream);
                    stream->encodeStage->Finish();
                });
        }
    }
}

void TranscodeRun::SendToOutputs(const InputStreamState& stream, const AVFrame* frame) {
    for (OutputStreamState* output : stream.outputs) {
        // Each output gets its own reference, because its stage may hold the item on another
        // thread. TranscodePacket unreferences decoded_ as soon as this returns. The item's time
        // is the stream's pts, which was just set from this frame.
        av::FramePtr copy(av_frame_clone(frame));
        if (!copy) {
            RaiseTranscodeError(TranscodeFault::kLibrary);
        }
        output->prepareStage->Send(StageItem{std::move(copy), stream.pts});
    }
}

// Each output takes the first input stream of its type that no earlier output has taken. When all
// of them are taken, it shares the last one. For example, two audio outputs over one audio input
// both read that input. Having no input of the type at all is kNoSourceStream.
void TranscodeRun::ConnectStreams() {
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        auto state = std::make_unique<InputStreamState>();
        state->index = static_cast<int>(i);
        state->stream = input_->streams[i];
        inputs_.push_back(std::move(state));
    }
    for (auto& output : outputs_) {
        const AVMediaType type = output->type();
        InputStreamState* chosen = nullptr;
        InputStreamState* lastOfType = nullptr;
        for (auto& input : inputs_) {
            if (input->stream->codecpar->codec_type != type) {
                continue;
            }
            lastOfType = input.get();
            if (chosen == nullptr && input->outputs.empty()) {
                chosen = input.get();
            }
        }
        if (chosen == nullptr) {
            chosen = lastOfType;
        }
        if (chosen == nullptr) {
            RaiseTranscodeError(TranscodeFault::kNoSourceStream);
        }
        chosen->discard = false;
        chosen->decodingNeeded = true;
        chosen->outputs.push_back(output.get());
        output->source = chosen;
        output->encodingNeeded = true;
        PrepareOutputStream(*output);
    }
    // Inputs still marked to discard are dropped by the demuxer, so their packets cost no reading
    // work downstream.
    for (auto& input : inputs_) {
        if (input->discard) {
            input->stream->discard = AVDISCARD_ALL;
        }
    }
}

void TranscodeRun::PrepareOutputStream(OutputStreamState& stream) {
    AVCodecContext* encoder = stream.encoder.get();
    const AVCodecParameters* source = stream.source->stream->codecpar;
    stream.picture.reset(av_frame_alloc());
    stream.converted.reset(av_frame_alloc());
    stream.audioFrame.reset(av_frame_alloc());
    stream.packet.reset(av_packet_alloc());
    if (!stream.picture || !stream.converted || !stream.audioFrame || !stream.packet) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    // A video stream needs rescaling when the size or the picture format differs from the source.
    // For example, 1920x1080 yuv420p into a 1280x720 yuv420p encoder needs it, while the same size
    // and format goes to the encoder unscaled.
    if (stream.type() == AVMEDIA_TYPE_VIDEO) {
        stream.rescaleNeeded = encoder->width != source->width ||
                               encoder->height != source->height ||
                               encoder->pix_fmt != source->format;
        if (stream.rescaleNeeded) {
            AllocatePicture(stream);
        }
        // A picture format the probe could not tell is left to the first decoded picture.
        const bool formatKnown = source->format != AV_PIX_FMT_NONE;
        if (stream.rescaleNeeded && formatKnown) {
            if (!ScalingPossible(source->width, source->height, source->format, encoder)) {
                RaiseTranscodeError(TranscodeFault::kScaler);
            }
            stream.scaler.reset(sws_getContext(source->width, source->height,
                                               static_cast<AVPixelFormat>(source->format),
                                               encoder->width, encoder->height, encoder->pix_fmt,
                                               options_.scalerFlags, nullptr, nullptr, nullptr));
            if (!stream.scaler) {
                RaiseTranscodeError(TranscodeFault::kScaler);
            }
        }
        return;
    }
    // Only the sample rate is compared here. The FIFO starts with room for 1024 samples and at
    // least one channel, since an encoder layout may report zero channels.
    stream.resampleNeeded = encoder->sample_rate != source->sample_rate;
    stream.fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt,
                                          std::max(1, encoder->ch_layout.nb_channels), 1024));
    if (!stream.fifo) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
}

// The plan for the video's codecs; each codec takes its own choice when the options name a
// thread count (a timed run's one thread).
CodecThreads TranscodeRun::VideoCodecThreads() const {
    // The plan is made from the first video output that has a source. The ratio is the encoded
    // pixel rate over the decoded one: 1080p25 into 720p25 gives 0.444. An unknown source rate
    // gives a ratio of 1, and with no video output the default plan is returned.
    for (const auto& output : outputs_) {
        if (output->type() != AVMEDIA_TYPE_VIDEO || output->source == nullptr) {
            continue;
        }
        const AVCodecContext* encoder = output->encoder.get();
        const AVStream* source = output->source->stream;
        const double decoded =
            PixelRate(source->codecpar->width, source->codecpar->height, source->r_frame_rate);
        const double encoded = PixelRate(encoder->width, encoder->height, encoder->framerate);
        const bool encoderHasThreads = (output->codec->capabilities & kCodecThreadCaps) != 0;
        return PlanCodecThreads(int(std::thread::hardware_concurrency()), encoderHasThreads,
                                decoded > 0 ? encoded / decoded : 1.0);
    }
    return {};
}

// Encoders are opened first, and each open encoder's parameters are copied into its output stream
// for the header. A codecThreads of 0 means the plan is used; it sets thread counts for video
// only. Audio decoders take codecThreads as it stands, and audio encoders keep the count they
// already had.
void TranscodeRun::OpenCodecs() {
    const CodecThreads videoThreads = VideoCodecThreads();
    const bool planned = options_.codecThreads == 0;
    for (auto& output : outputs_) {
        if (planned && output->type() == AVMEDIA_TYPE_VIDEO) {
            output->encoder->thread_count = videoThreads.encoder;
        }
        const StageClock::Charge charge(clock_.get(),
                                        EncodingOf(output->type() == AVMEDIA_TYPE_VIDEO));
        if (avcodec_open2(output->encoder.get(), output->codec, nullptr) < 0) {
            RaiseTranscodeError(TranscodeFault::kEncoderOpen);
        }
        if (avcodec_parameters_from_context(output->stream->codecpar, output->encoder.get()) < 0) {
            RaiseTranscodeError(TranscodeFault::kLibrary);
        }
    }
    for (auto& input : inputs_) {
        if (!input->decodingNeeded) {
            continue;
        }
        const AVCodec* codec = avcodec_find_decoder(input->stream->codecpar->codec_id);
        if (codec == nullptr) {
            RaiseTranscodeError(TranscodeFault::kNoDecoder);
        }
        const StageClock::Charge charge(clock_.get(),
                                        DecodingOf(codec->type == AVMEDIA_TYPE_VIDEO));
        input->decoder.reset(avcodec_alloc_context3(codec));
        if (!input->decoder ||
            avcodec_parameters_to_context(input->decoder.get(), input->stream->codecpar) < 0) {
            RaiseTranscodeError(TranscodeFault::kDecoderOpen);
        }
        // The packet time base lets the decoder read packet timestamps in the stream's own units,
        // and best_effort_timestamp is later converted with it.
        input->decoder->pkt_timebase = input->stream->time_base;
        input->decoder->thread_count = planned && codec->type == AVMEDIA_TYPE_VIDEO
                                           ? videoThreads.decoder
                                           : options_.codecThreads;
        if (codec->type == AVMEDIA_TYPE_VIDEO) {
            input->decoder->get_buffer2 = GetEncoderSizedBuffer;
        }
        if (avcodec_open2(input->decoder.get(), codec, nullptr) < 0) {
            RaiseTranscodeError(TranscodeFault::kDecoderOpen);
        }
    }
}

// The run's offset, in microseconds, is added to both timestamps in the stream's time base. The
// fold below applies only to formats flagged AVFMT_TS_DISCONT, and only once the stream has a
// predicted next time.
void TranscodeRun::AdjustTimestamps(InputStreamState& stream, AVPacket* packet) {
    const AVRational timeBase = stream.stream->time_base;
    const int64_t offset = ts::FromMicroseconds(inputOffset_, timeBase);
    if (packet->dts != AV_NOPTS_VALUE) {
        packet->dts = ts::Add(packet->dts, offset);
    }
    if (packet->pts != AV_NOPTS_VALUE) {
        packet->pts = ts::Add(packet->pts, offset);
    }
    if (!(input_->iformat->flags & AVFMT_TS_DISCONT) || packet->dts == AV_NOPTS_VALUE ||
        stream.nextPts == AV_NOPTS_VALUE) {
        return;
    }
    // Formats that may restart their clock (transport streams): fold a jump back into the
    // file's offset so the output's timeline stays continuous.
    const int64_t dtsUs = ts::ToMicroseconds(packet->dts, timeBase);
    const int64_t delta = ts::Sub(dtsUs, stream.nextPts);
    const auto threshold =
        static_cast<int64_t>(options_.timestampJumpThresholdSeconds * AV_TIME_BASE);
    // A jump is left alone when it is within the threshold and does not go back before the
    // stream's last time. Otherwise it is folded. For example, with a 10 s threshold, nextPts at
    // 100 s and a packet dts of 5 s, delta is -95 s: the offset grows by 95 s and the packet moves
    // to 100 s.
    if (delta == AV_NOPTS_VALUE ||
        (delta <= threshold && delta >= -threshold && dtsUs >= stream.pts)) {
        return;
    }
    const int64_t newOffset = ts::Sub(inputOffset_, delta);
    const int64_t shift = ts::FromMicroseconds(delta, timeBase);
    // When either result comes back as AV_NOPTS_VALUE, the jump is left unfolded rather than
    // applied half-way.
    if (newOffset == AV_NOPTS_VALUE || shift == AV_NOPTS_VALUE) {
        return;
    }
    inputOffset_ = newOffset;
    packet->dts = ts::Sub(packet->dts, shift);
    if (packet->pts != AV_NOPTS_VALUE) {
        packet->pts = ts::Sub(packet->pts, shift);
    }
}

// A null packet puts the decoder into draining. An AVERROR_EOF from sending is accepted, so a
// decoder that is already draining still gives its remaining frames. The stream's time comes from
// the packet's dts, else from the predicted nextPts, and the first packet seeds nextPts.
bool TranscodeRun::TranscodePacket(InputStreamState& stream, const AVPacket* packet) {
    const AVRational timeBase = stream.stream->time_base;
    const int64_t packetTime =
        packet != nullptr ? ts::ToMicroseconds(packet->dts, timeBase) : AV_NOPTS_VALUE;
    if (packetTime != AV_NOPTS_VALUE) {
        stream.pts = packetTime;
    } else if (stream.nextPts != AV_NOPTS_VALUE) {
        stream.pts = stream.nextPts;
    }
    if (stream.nextPts == AV_NOPTS_VALUE) {
        stream.nextPts = stream.pts;
    }
    AVCodecContext* decoder = stream.decoder.get();
    const StageClock::Charge charge(clock_.get(),
                                    DecodingOf(decoder->codec_type == AVMEDIA_TYPE_VIDEO));
    int status = avcodec_send_packet(decoder, packet);
    if (status < 0 && status != AVERROR_EOF) {
        return false;
    }
    bool failed = false;
    int errors = 0;
    AVFrame* frame = decoded_.get();
    for (;;) {
        status = avcodec_receive_frame(decoder, frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            break;
        }
        if (status < 0) {
            failed = true;
            // Each failed receive counts toward the limit. After 64 of them the rest of the
            // packet's frames are given up, and any single failure makes the packet not count.
            if (++errors >= kMaxDecodeErrorsPerPacket) {
                break;
            }
            continue;
        }
        if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
            HandleVideoFrame(stream, frame);
        } else if (decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
            HandleAudioFrame(stream, frame, packet);
        }
        // decoded_ is reused for every frame, so it is unreferenced after each one has been cloned
        // for the outputs.
        av_frame_unref(frame);
    }
    return !failed;
}

void TranscodeRun::HandleVideoFrame(InputStreamState& stream, AVFrame* frame) {
    const int64_t frameTime =
        ts::ToMicroseconds(frame->best_effort_timestamp, stream.stream->time_base);
    if (frameTime != AV_NOPTS_VALUE) {
        stream.pts = frameTime;
    }
    const AVRational rate = FrameRateOf(stream.decoder.get(), stream.stream);
    // The next picture is predicted one frame duration later. At 25/1 this is av_rescale_q(1,
    // 1/25, 1/1000000), which is 40 000 µs.
    stream.nextPts = ts::Add(stream.pts, av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q));
    ConvertProgressCounters& counters = GetConvertProgressCounters();
    // Every decoded picture counts toward progress, including one of zero size that is not sent
    // on.
    counters.done = counters.done.load() + 1;
    counters.doneSet = true;
    if (frame->width <= 0 || frame->height <= 0) {
        return;
    }
    SendToOutputs(stream, frame);
}

void TranscodeRun::HandleAudioFrame(InputStreamState& stream, AVFrame* frame,
                                    const AVPacket* packet) {
    const int64_t frameTime =
        ts::ToMicroseconds(frame->best_effort_timestamp, stream.stream->time_base);
    if (frameTime != AV_NOPTS_VALUE) {
        stream.pts = frameTime;
    }
    if (frame->sample_rate > 0) {
        // For example, 1024 samples at 48000 Hz move nextPts on by 21 333 µs; the integer division
        // drops the fraction.
        stream.nextPts = ts::Add(stream.pts, static_cast<int64_t>(frame->nb_samples) *
                                                 AV_TIME_BASE / frame->sample_rate);
    }
    // With no video, progress is the packet's byte position in the file. A position of -1
    // (unknown) or a null packet while draining leaves the counter alone.
    if (options_.videoDisabled && packet != nullptr && packet->pos >= 0) {
        ConvertProgressCounters& counters = GetConvertProgressCounters();
        counters.done = packet->pos;
        counters.doneSet = true;
    }
    SendToOutputs(stream, frame);
}

// Drains the decoders, then lets every stage finish what it holds and drain its encoder.
void TranscodeRun::Flush() {
    for (auto& input : inputs_) {
        if (!input->decodingNeeded) {
            continue;
        }
        // After a stage has failed, the decoder is not drained, since its frames would go to
        // aborted queues. Finishing every preparing stage is still needed so each stage thread can
        // end and Join can return.
        if (!stages_->Failed()) {
            TranscodePacket(*input, nullptr);
        }
        for (OutputStreamState* output : input->outputs) {
            output->prepareStage->Finish();
        }
    }
    stages_->Join();
}

}  // namespace lumio
