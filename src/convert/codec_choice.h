#pragma once

// How a requested codec name and the input's parameters become encoder settings the chosen
// encoder accepts.

#include <string>

#include "convert/av_ptr.h"

namespace lumio {

// The encoder of that name, or else the encoder of the codec of that name ("mp3" names the
// MP3 codec, whose encoder is called differently); nullptr when neither exists for `type`.
const AVCodec* FindEncoderByName(const std::string& name, AVMediaType type);

// By name when the name finds an encoder of the right type, otherwise the container's default
// codec for this file name and its encoder; nullptr when no encoder exists.
const AVCodec* ChooseEncoder(const std::string& name, AVMediaType type,
                             const AVOutputFormat* format, const std::string& path);

// Each keeps the wanted value when the encoder lists no choices or lists it.
AVRational SupportedFrameRate(const AVCodec* codec, AVRational wanted);          // nearest listed
AVPixelFormat SupportedPixelFormat(const AVCodec* codec, AVPixelFormat wanted);  // first listed
AVSampleFormat SupportedSampleFormat(const AVCodec* codec, AVSampleFormat wanted);  // first
int SupportedSampleRate(const AVCodec* codec, int wanted);  // nearest listed

}  // namespace lumio
