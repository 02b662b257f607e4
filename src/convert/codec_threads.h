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
// decoder's. An encoder with threads of its own (slices or frames) and more than half the
// decoder's pixel rate gets half the cores and the decoder the other half. A light encoder
// (at most half) or one without threads, with the scaler and the sound beside it, keeps about
// one core busy; the decoder gets the others. On two cores that is one thread each: with
// the decoder on both cores beside a light encoder, the 320x240 profile took 4.12 s in
// place of 3.56 s (medians of three on a shared machine), its threads' upkeep taken from the
// stages beside it.
CodecThreads PlanCodecThreads(int cores, bool encoderHasThreads, double encoderShare);

}  // namespace lumio
