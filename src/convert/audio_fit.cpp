/*
 * Fits an audio encoder's channel layout and sample rate. A codec that lists its choices gets one
 * value picked from each list. For a codec without lists, candidates are built with the wanted
 * value first, and pairs are tried, layout by layout and rate by rate, by opening a throwaway
 * context; the first pair that opens is applied.
 */
#include "convert/audio_fit.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "convert/codec_choice.h"
#include "convert/library_log.h"

namespace lumio {
namespace {

constexpr int kStereo = 2;
// Rates to try for an encoder that lists none, reordered by distance from the wanted rate.
constexpr int kCommonRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                24000, 22050, 16000, 12000, 11025, 8000};

// The list ends at an entry of zero channels; a list starting with that entry counts as none.
bool ListsLayouts(const AVCodec* codec) {
    return codec->ch_layouts != nullptr && codec->ch_layouts[0].nb_channels != 0;
}

// From the encoder's list: the wanted layout, else one of the same channel count (the
// resampler moves the channels onto it), else the most channels up to stereo.
av::ChannelLayout ListedLayout(const AVCodec* codec, const av::ChannelLayout& wanted) {
    const AVChannelLayout* sameCount = nullptr;
    const AVChannelLayout* folded = nullptr;
    for (const AVChannelLayout* listed = codec->ch_layouts; listed->nb_channels != 0; ++listed) {
        if (av_channel_layout_compare(listed, &wanted.get()) == 0) {
            return wanted;
        }
        if (sameCount == nullptr && listed->nb_channels == wanted.channels()) {
            sameCount = listed;
        }
        // Keeps the most channels up to two, the first listed winning ties; e.g. with mono and
        // stereo listed and 5.1 wanted, stereo is chosen.
        if (listed->nb_channels <= kStereo &&
            (folded == nullptr || listed->nb_channels > folded->nb_channels)) {
            folded = listed;
        }
    }
    av::ChannelLayout chosen;
    chosen.Assign(sameCount != nullptr ? *sameCount
                  : folded != nullptr  ? *folded
                                       : codec->ch_layouts[0]);
    return chosen;
}

std::vector<av::ChannelLayout> LayoutCandidates(const AVCodec* codec,
                                                const av::ChannelLayout& wanted) {
    if (ListsLayouts(codec)) {
        return {ListedLayout(codec, wanted)};
    }
    // The wanted layout comes first, then default stereo and mono unless one equals it: wanted
    // stereo gives stereo, then mono.
    std::vector<av::ChannelLayout> candidates{wanted};
    for (const int channels : {kStereo, 1}) {
        av::ChannelLayout layout;
        layout.AssignDefault(channels);
        if (av_channel_layout_compare(&layout.get(), &wanted.get()) != 0) {
            candidates.push_back(layout);
        }
    }
    return candidates;
}

std::vector<int> RateCandidates(const AVCodec* codec, int wanted) {
    if (codec->supported_samplerates != nullptr && codec->supported_samplerates[0] != 0) {
        return {SupportedSampleRate(codec, wanted)};
    }
    std::vector<int> candidates{wanted};
    // A non-positive wanted rate gets no alternatives.
    if (wanted <= 0) {
        return candidates;
    }
    std::vector<int> others(std::begin(kCommonRates), std::end(kCommonRates));
    // The sort is stable, so equal distances keep table order: wanted 46050 is 1950 from both
    // 48000 and 44100, and 48000 is tried first.
    std::stable_sort(others.begin(), others.end(), [wanted](int a, int b) {
        return std::llabs(static_cast<long long>(a) - wanted) <
               std::llabs(static_cast<long long>(b) - wanted);
    });
    std::copy_if(others.begin(), others.end(), std::back_inserter(candidates),
                 [wanted](int rate) { return rate != wanted; });
    return candidates;
}

void Apply(AVCodecContext* encoder, const av::ChannelLayout& layout, int rate) {
    av_channel_layout_uninit(&encoder->ch_layout);
    // The old layout is released before the copy; a failed copy leaves the field zeroed, not half
    // set.
    if (av_channel_layout_copy(&encoder->ch_layout, &layout.get()) < 0) {
        encoder->ch_layout = AVChannelLayout{};
    }
    encoder->sample_rate = rate;
}

bool EncoderOpens(const AVCodecContext* settings, const av::ChannelLayout& layout, int rate) {
    // A refusal while trying is no error of the conversion.
    const LibraryErrorCapture hidden;
    av::CodecPtr trial(avcodec_alloc_context3(settings->codec));
    if (!trial) {
        return false;
    }
    // Only the settings that bear on opening are copied; the time base is one sample at the tried
    // rate, or 1 for a non-positive rate.
    trial->bit_rate = settings->bit_rate;
    trial->sample_fmt = settings->sample_fmt;
    trial->flags = settings->flags;
    trial->time_base = AVRational{1, rate > 0 ? rate : 1};
    Apply(trial.get(), layout, rate);
    return avcodec_open2(trial.get(), settings->codec, nullptr) >= 0;
}

}  // namespace

void FitAudioFormat(AVCodecContext* encoder, const av::ChannelLayout& wanted, int wantedRate) {
    const std::vector<av::ChannelLayout> layouts = LayoutCandidates(encoder->codec, wanted);
    const std::vector<int> rates = RateCandidates(encoder->codec, wantedRate);
    // One candidate each leaves nothing to choose between, so no trial is opened.
    if (layouts.size() > 1 || rates.size() > 1) {
        for (const av::ChannelLayout& layout : layouts) {
            for (const int rate : rates) {
                if (EncoderOpens(encoder, layout, rate)) {
                    Apply(encoder, layout, rate);
                    return;
                }
            }
        }
    }
    // Reached with no choice or when nothing opened: the first candidates, the wanted or listed
    // values, are applied.
    Apply(encoder, layouts.front(), rates.front());
}

}  // namespace lumio
