/*
 * Wraps each media-library object type in a unique_ptr whose deleter calls that library's matching
 * release function, and gives channel layouts a copyable owner. Deleters that take a
 * pointer-to-pointer receive a local copy, so only that copy is nulled.
 */
#pragma once

// Owning handles for the media libraries' objects, so that a numbered error raised anywhere in
// a run releases everything opened so far.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace lumio::av {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputCloser {
    // An output that writes to a file has its I/O context closed first; formats marked
    // AVFMT_NOFILE own no such context, and a null pb was never opened.
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoFreer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFreer>;

// Owns an AVChannelLayout (custom layouts hold a heap map).
class ChannelLayout {
public:
    // Starts zeroed: no channels and nothing to release.
    ChannelLayout() = default;
    ~ChannelLayout() { av_channel_layout_uninit(&layout_); }
    // The copy goes through av_channel_layout_copy, so a custom layout's map is duplicated and two
    // owners never free the same one.
    ChannelLayout(const ChannelLayout& other) { av_channel_layout_copy(&layout_, &other.layout_); }
    ChannelLayout& operator=(const ChannelLayout& other) {
        if (this != &other) {
            // av_channel_layout_copy releases the old layout before copying, so no map leaks;
            // self-assignment is skipped because that release would destroy the source.
            av_channel_layout_copy(&layout_, &other.layout_);
        }
        return *this;
    }
    void Assign(const AVChannelLayout& layout) { av_channel_layout_copy(&layout_, &layout); }
    // Uninit first, because av_channel_layout_default overwrites the struct without releasing what
    // it held.
    void AssignDefault(int channels) {
        av_channel_layout_uninit(&layout_);
        av_channel_layout_default(&layout_, channels);
    }
    const AVChannelLayout& get() const { return layout_; }
    int channels() const { return layout_.nb_channels; }

private:
    AVChannelLayout layout_{};
};

}  // namespace lumio::av
