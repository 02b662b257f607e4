/*
 * Picks an encoder for a stream and fits each wanted encoder setting to what the codec lists. Each
 * list is walked up to its terminator, falling back to the first entry or to the nearest one.
 */
#include "convert/codec_choice.h"

#include <cstdlib>

namespace lumio {

const AVCodec* FindEncoderByName(const std::string& name, AVMediaType type) {
    // An empty name finds nothing, so ChooseEncoder falls back to the container's default.
    if (name.empty()) {
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr) {
        // The codec descriptor maps a codec name to its id, and that id's encoder is then taken.
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str());
        if (descriptor != nullptr) {
            codec = avcodec_find_encoder(descriptor->id);
        }
    }
    // Either lookup can find a codec of another media type, e.g. a video name asked for audio;
    // that counts as none.
    if (codec == nullptr || codec->type != type) {
        return nullptr;
    }
    return codec;
}

const AVCodec* ChooseEncoder(const std::string& name, AVMediaType type,
                             const AVOutputFormat* format, const std::string& path) {
    if (const AVCodec* named = FindEncoderByName(name, type)) {
        return named;
    }
    const AVCodecID id = av_guess_codec(format, nullptr, path.c_str(), nullptr, type);
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

AVRational SupportedFrameRate(const AVCodec* codec, AVRational wanted) {
    if (codec->supported_framerates == nullptr) {
        return wanted;
    }
    // av_find_nearest_q_idx gives the index of the listed rational nearest the wanted rate.
    return codec->supported_framerates[av_find_nearest_q_idx(wanted, codec->supported_framerates)];
}

AVPixelFormat SupportedPixelFormat(const AVCodec* codec, AVPixelFormat wanted) {
    if (codec->pix_fmts == nullptr) {
        return wanted;
    }
    for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == wanted) {
            return wanted;
        }
    }
    return codec->pix_fmts[0];
}

AVSampleFormat SupportedSampleFormat(const AVCodec* codec, AVSampleFormat wanted) {
    if (codec->sample_fmts == nullptr) {
        return wanted;
    }
    for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE;
         ++format) {
        if (*format == wanted) {
            return wanted;
        }
    }
    return codec->sample_fmts[0];
}

int SupportedSampleRate(const AVCodec* codec, int wanted) {
    if (codec->supported_samplerates == nullptr || codec->supported_samplerates[0] == 0) {
        return wanted;
    }
    // Starts from the first rate; only a strictly nearer one replaces it, so ties keep the earlier
    // entry: wanted 46050 between 44100 and 48000 keeps whichever is listed first.
    int best = codec->supported_samplerates[0];
    for (const int* rate = codec->supported_samplerates; *rate != 0; ++rate) {
        if (std::llabs(static_cast<long long>(*rate) - wanted) <
            std::llabs(static_cast<long long>(best) - wanted)) {
            best = *rate;
        }
    }
    return best;
}

}  // namespace lumio
