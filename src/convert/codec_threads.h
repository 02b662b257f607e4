#pragma once

namespace lumio {

// The threads of a conversion's video decoder and video encoder.
struct CodecThreads {
    int decoder = 1;
    int encoder = 1;
};

// Shares the cores between the video decoder and encoder, which run side by side on stage
// threads of their own, so that together they ask for about as many threads as there are
// cores: a codec's threads past that only add their upkeep (frame-threaded H.264 decoding
// does a tenth more work) and take turns with the other stage.
//
// encoderShare is the encoder's pixel rate (pictures per second times their size) over the
// decoder's: at most half, the encoder is light and the decoder, the longest stage, gets
// every core. Otherwise an encoder with threads of its own (slices or frames) gets half of
// them, and one without leaves the decoder all but its own.
CodecThreads PlanCodecThreads(int cores, bool encoderHasThreads, double encoderShare);

}  // namespace lumio
