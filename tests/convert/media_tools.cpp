/*
 * Makes test clips by running the ffmpeg command and inspects media files through libavformat and
 * libavcodec. RunFfmpeg spawns the tool and waits for it, MakeClip builds its arguments for each
 * clip kind, and SharedClip keeps one clip per kind and length in a single temporary folder under
 * a mutex. ProbeMedia reads the stream parameters, decodes the video stream to the end through
 * DecodeStream, then opens the file a second time to decode the audio, adding each failure to one
 * error count. AudioChannelLevels decodes the best audio stream the same way and turns per-channel
 * sums of squares into RMS values through SampleAt.
 */
#include "media_tools.h"

#include <spawn.h>
#include <sys/wait.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <functional>
#include <string>

// Passed to posix_spawnp so ffmpeg inherits the test's environment, including the PATH it is
// looked up on.
extern char** environ;

namespace lumio::test {

bool RunFfmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-loglevel",
                                    "error",  "-nostdin",     "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers go into the strings of all, which must stay alive and unresized until the spawn
    // has copied them.
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    // posix_spawnp needs a null-terminated argument vector.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // A signal death or any nonzero exit also ends as false, because of the WIFEXITED check below.
    if (waitpid(pid, &status, 0) != pid) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeClip(ClipKind kind, const std::string& path, int seconds) {
    const std::string duration = std::to_string(seconds);
    std::vector<std::string> arguments;
    // Every kind gets the stereo sine input; only the audio-only clip leaves out the test pattern
    // picture.
    if (kind != ClipKind::kAudioOnlyM4a) {
        arguments = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + duration};
    }
    arguments.insert(arguments.end(),
                     {"-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=44100:duration=" + duration, "-ac", "2"});
    // MP4 and FLV use the same encoders; ffmpeg picks the container from the extension of the
    // output path, which is appended last.
    switch (kind) {
        case ClipKind::kMp4:
        case ClipKind::kFlv:
            arguments.insert(arguments.end(),
                             {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                              "-c:a", "aac", "-b:a", "96k"});
            break;
        case ClipKind::kWebm:
            arguments.insert(arguments.end(),
                             {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v",
                              "300k", "-c:a", "libopus"});
            break;
        case ClipKind::kAudioOnlyM4a:
            arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "96k"});
            break;
    }
    arguments.push_back(path);
    return RunFfmpeg(arguments);
}

namespace {

// Decodes every packet of one stream and hands each frame to onFrame; the number of frames.
int DecodeStream(AVFormatContext* format, int streamIndex,
                 const std::function<void(const AVFrame*)>& onFrame, int& errors) {
    const AVStream* stream = format->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    // A stream with no decoder counts one error and yields no frames.
    if (codec == nullptr) {
        ++errors;
        return 0;
    }
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    int frames = 0;
    if (avcodec_open2(decoder, codec, nullptr) == 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // Pulls frames until the decoder wants more input (EAGAIN) or is flushed (EOF); any other
        // negative status counts as one error.
        auto drain = [&] {
            int status = 0;
            while ((status = avcodec_receive_frame(decoder, frame)) >= 0) {
                ++frames;
                onFrame(frame);
            }
            if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
                ++errors;
            }
        };
        // Reads every packet of the file, skipping other streams, so the format context ends up at
        // the end of the file and cannot serve a second stream.
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == streamIndex) {
                if (avcodec_send_packet(decoder, packet) < 0) {
                    ++errors;
                }
                drain();
            }
            av_packet_unref(packet);
        }
        // A null packet puts the decoder into flush mode so that the last drain returns the frames
        // it still holds.
        avcodec_send_packet(decoder, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
    } else {
        // A decoder that fails to open counts one error and returns zero frames.
        ++errors;
    }
    avcodec_free_context(&decoder);
    return frames;
}

// Returns one sample as a double; planar formats keep each channel in its own plane, while packed
// formats interleave them, so in stereo sample 3 of channel 1 sits at 3 * 2 + 1 = 7.
double SampleAt(const AVFrame* frame, int channel, int index) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const uint8_t* data = frame->extended_data[planar ? channel : 0];
    const int at = planar ? index : index * frame->ch_layout.nb_channels + channel;
    // Maps a planar format to its packed twin, so FLTP is read as FLT; integer samples are scaled
    // by 2^15 or 2^31 to full scale 1, and any other format reads as 0.
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_FLT:
            return reinterpret_cast<const float*>(data)[at];
        case AV_SAMPLE_FMT_DBL:
            return reinterpret_cast<const double*>(data)[at];
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const int16_t*>(data)[at] / 32768.0;
        case AV_SAMPLE_FMT_S32:
            return reinterpret_cast<const int32_t*>(data)[at] / 2147483648.0;
        default:
            return 0;
    }
}

}  // namespace

namespace {

// Read from a second opening: the first one was read to its end for the pictures.
int DecodedAudioFrames(const std::string& path, int& errors) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ++errors;
        return 0;
    }
    int frames = 0;
    // When stream info cannot be found, nothing is decoded and no error is counted.
    const int index = avformat_find_stream_info(format, nullptr) < 0
                          ? -1
                          : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
        frames = DecodeStream(
            format, index, [](const AVFrame*) {}, errors);
    }
    avformat_close_input(&format);
    return frames;
}

}  // namespace

MediaInfo ProbeMedia(const std::string& path) {
    MediaInfo info;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return info;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return info;
    }
    info.opened = true;
    info.formatName = format->iformat->name;
    // duration is in AV_TIME_BASE units (microseconds), so 5,000,000 gives 5.0; an unknown
    // duration gives 0.
    info.durationSeconds = format->duration > 0 ? format->duration / 1e6 : 0;
    int videoIndex = -1;
    // With several streams of one type, the last one's fields win, and video decoding uses the
    // last video stream, while the audio frame count comes from the best audio stream.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            info.hasVideo = true;
            info.videoCodec = parameters->codec_id;
            info.width = parameters->width;
            info.height = parameters->height;
            info.frameRate = av_q2d(stream->r_frame_rate);
            videoIndex = static_cast<int>(i);
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            info.hasAudio = true;
            info.audioCodec = parameters->codec_id;
            info.sampleRate = parameters->sample_rate;
            info.channels = parameters->ch_layout.nb_channels;
            info.audioBitRate = parameters->bit_rate;
        }
    }
    // Decoding runs to the end of the file, which is why the audio is counted from a fresh opening
    // below.
    if (videoIndex >= 0) {
        info.decodedVideoFrames = DecodeStream(
            format, videoIndex, [](const AVFrame*) {}, info.decodeErrors);
    }
    avformat_close_input(&format);
    if (info.hasAudio) {
        info.decodedAudioFrames = DecodedAudioFrames(path, info.decodeErrors);
    }
    return info;
}

std::vector<double> AudioChannelLevels(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return {};
    }
    std::vector<double> sums;
    int64_t samples = 0;
    const int index = avformat_find_stream_info(format, nullptr) < 0
                          ? -1
                          : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
        int errors = 0;
        DecodeStream(
            format, index,
            [&](const AVFrame* frame) {
                // Resizing keeps the sums gathered so far as long as the channel count stays the
                // same from frame to frame.
                sums.resize(static_cast<size_t>(frame->ch_layout.nb_channels));
                for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
                    for (int i = 0; i < frame->nb_samples; ++i) {
                        const double value = SampleAt(frame, c, i);
                        sums[static_cast<size_t>(c)] += value * value;
                    }
                }
                // Counts samples per channel, so each sum is divided by the same count; a sine of
                // amplitude 0.5 comes out near 0.5 / sqrt(2), about 0.354.
                samples += frame->nb_samples;
            },
            errors);
    }
    avformat_close_input(&format);
    // Without any decoded samples, every level is 0; without an audio stream, the result is empty.
    for (double& sum : sums) {
        sum = samples > 0 ? std::sqrt(sum / static_cast<double>(samples)) : 0;
    }
    return sums;
}

std::string StreamsAndFrames(const MediaInfo& info) {
    // The codec IDs are printed as their enum numbers.
    return info.formatName + (info.hasVideo ? " video " : " no video ") +
           std::to_string(int(info.videoCodec)) + " " + std::to_string(info.width) + "x" +
           std::to_string(info.height) + " frames " + std::to_string(info.decodedVideoFrames) +
           (info.hasAudio ? " audio " : " no audio ") + std::to_string(int(info.audioCodec)) +
           " duration " + std::to_string(info.durationSeconds);
}

}  // namespace lumio::test

#include <map>
#include <memory>
#include <mutex>

#include "support/temp_dir.h"

namespace lumio::test {

// A failed make is cached as an empty string too, so ffmpeg is not run again for that kind and
// length; the folder is created on the first miss and lives until the process ends.
std::string SharedClip(ClipKind kind, int seconds) {
    static std::mutex mutex;
    static std::unique_ptr<TempDir> folder;
    static std::map<std::pair<ClipKind, int>, std::string> made;
    // The lock is also held while ffmpeg runs, so concurrent callers wait instead of making the
    // same clip twice.
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(kind, seconds);
    if (auto found = made.find(key); found != made.end()) {
        return found->second;
    }
    if (!folder) {
        folder = std::make_unique<TempDir>();
    }
    // Indexed by the enum value, so its order must match ClipKind.
    static const char* const kExtensions[] = {".mp4", ".flv", ".webm", ".m4a"};
    const std::string path =
        folder->file("clip" + std::to_string(seconds) + kExtensions[static_cast<int>(kind)]);
    made[key] = MakeClip(kind, path, seconds) ? path : std::string();
    return made[key];
}

bool WriteMediaWithoutIndex(const std::string& path) {
    const std::string clip = SharedClip(ClipKind::kMp4, 3);
    const std::string bytes = clip.empty() ? std::string() : ReadWholeFile(clip);
    // The four bytes before a box type hold its size, so cutting at index - 4 drops the whole last
    // "moov" box and everything after it; a "moov" at byte 1004 keeps the first 1000 bytes.
    const size_t index = bytes.rfind("moov");
    if (index == std::string::npos || index < 4) {
        return false;
    }
    WriteWholeFile(path, bytes.substr(0, index - 4));
    return true;
}

}  // namespace lumio::test

namespace {
// Encoder chatter (clipped coefficients and the like) would bury the test output.
const bool kQuietLibraries = (av_log_set_level(AV_LOG_ERROR), true);
}  // namespace
