#pragma once

#include "convert/av_ptr.h"

namespace lumio {

// Gives the audio encoder (its codec, sample format, bit rate and flags already set) a channel
// layout and sample rate it takes: the wanted ones when it takes them; otherwise the sound
// folded down to stereo, or to the most channels the encoder takes if fewer, and the nearest
// rate it takes. Encoders that list no choices are asked by opening a trial copy. When nothing
// opens, the wanted values stay, and opening the encoder fails as it would have.
void FitAudioFormat(AVCodecContext* encoder, const av::ChannelLayout& wanted, int wantedRate);

}  // namespace lumio
