/*
 * Carries out one conversion from start to finish. Run opens the input and copies each stream's
 * settings into the options, picks the container, lays the request's values on top, creates the
 * output with its video and audio streams, and then hands over to the packet loop. Every failure
 * is a TranscodeError thrown from a step and caught in Run, which maps it to a result code.
 * Release frees the stages first, then the writer, the stream states and the contexts, and the
 * destructor calls it again, so a run that throws still frees everything. After release, a cancel
 * or a stop overrides the result, and the output file is deleted when the run was cancelled or
 * transcoded nothing.
 */
#include "convert/transcode_run.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

extern "C" {
#include <libavutil/opt.h>
}

#include "convert/audio_fit.h"
#include "convert/codec_choice.h"
#include "convert/convert_state.h"
#include "convert/input_reader.h"
#include "convert/library_log.h"
#include "convert/stage_pipeline.h"
#include "convert/transcode_error.h"
#include "convert/transcoder.h"

namespace lumio {

namespace {

// The comparison ignores case, so "NONE" or "None" also leaves a medium out.
bool NameIs(const std::string& name, const char* wanted) {
    return strcasecmp(name.c_str(), wanted) == 0;
}

// Both parts must be positive, so an unset 0/0 field or a negative ratio counts as absent.
bool IsValidRate(AVRational rate) {
    return rate.num > 0 && rate.den > 0;
}

// The media libraries read a name with a colon as a protocol address; the file protocol keeps
// a file name, whatever it contains, a file name.
std::string FileUrl(const std::string& path) {
    return "file:" + path;
}

}  // namespace

// No clock is made, so clock_ stays null and Run leaves codecThreads at 0.
TranscodeRun::TranscodeRun(const ConvertRequest& request, StageThreads stageThreads)
    : request_(request), threadedStages_(stageThreads == StageThreads::kOwnThreads) {}

// Stages always run on the calling thread here, and Run sets codecThreads to 1 because clock_
// exists.
TranscodeRun::TranscodeRun(const ConvertRequest& request, StageTimes& times)
    : request_(request), threadedStages_(false), clock_(std::make_unique<StageClock>(times)) {}

TranscodeRun::~TranscodeRun() {
    Release();
}

ConvertOutcome TranscodeRun::Execute() {
    RouteLibraryLog();
    // The capture is made before Run. Its last error is returned only for a result other than 0 or
    // 1 that was not a cancel.
    const LibraryErrorCapture libraryErrors;
    const int result = Run();
    const bool failed = result != kConvertFinished && result != kConvertStopped;
    return {result, failed && !CancelRequested() ? libraryErrors.lastError() : std::string()};
}

int TranscodeRun::Run() {
    int result = kConvertFinished;
    try {
        options_ = TranscodeOptions{};
        if (clock_) {
            options_.codecThreads = 1;
        }
        {
            // Probing the input decodes a little of it.
            const StageClock::Charge charge(clock_.get(),
                                            DecodingOf(!NameIs(request_.videoCodecName, "none")));
            OpenInput();
        }
        // These steps come after OpenInput, so the request's values overwrite the input's settings
        // and not the other way round.
        SelectContainer();
        ApplyRequest();
        {
            const StageClock::Charge charge(clock_.get(), StageKind::kMux);
            CreateOutput();
        }
        RunPacketLoop();
        // This is reached only when the loop returned without throwing, so a failed run leaves the
        // last percentage it stored.
        if (request_.percentOut != nullptr) {
            request_.percentOut->store(100);
        }
    } catch (const TranscodeError& error) {
        result = ResultForError(error.fault);
    } catch (const std::exception&) {
        // Any other standard exception, such as bad_alloc, counts as the library fault and gives
        // result 2.
        result = ResultForError(TranscodeFault::kLibrary);
    }
    // Release comes first, so the output contexts are gone before the file is removed.
    Release();
    const bool cancelled = CancelRequested();
    // Only a file this run created exclusively is removed. An existing file fails OpenOutputFile
    // before outputCreated_ is set.
    if (outputCreated_ && (cancelled || !transcodedSomething_)) {
        std::error_code ignored;
        std::filesystem::remove(request_.outputPath, ignored);
    }
    // A cancel turns any result, even success, into -1. The stop check that follows wins over
    // both.
    if (cancelled) {
        result = kConvertFailed;
    }
    // Only the value 1 counts as a stop.
    if (ConversionStopFlag().load() == 1) {
        result = kConvertStopped;
    }
    return result;
}

// The pipeline goes first so that its threads are joined before the writer and stream states they
// use are freed. The contexts go before readerInput_, which feeds the input. A second call, such
// as the destructor's, finds everything already empty.
void TranscodeRun::Release() {
    stages_.reset();
    writer_.reset();
    outputs_.clear();
    inputs_.clear();
    output_.reset();
    input_.reset();
    readerInput_.reset();
    decoded_.reset();
}

bool TranscodeRun::CancelRequested() const {
    // A reader that broke ended the input early: what was read is no whole input.
    return (request_.cancelFlag != nullptr && request_.cancelFlag->load() != 0) ||
           (request_.inputReader != nullptr && request_.inputReader->Broken());
}

// The format context reads through readerInput_'s AVIO context. AVFMT_FLAG_CUSTOM_IO keeps the
// library from closing that pb, which stays owned by readerInput_.
AVFormatContext* TranscodeRun::OpenReaderInput() {
    readerInput_ = std::make_unique<AvioInput>(*request_.inputReader);
    AVFormatContext* context = avformat_alloc_context();
    // If either allocation failed, the context is freed here (avformat_free_context accepts null),
    // and OpenInput reports unusable input.
    if (readerInput_->get() == nullptr || context == nullptr) {
        avformat_free_context(context);
        return nullptr;
    }
    context->pb = readerInput_->get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The library frees the context itself when the open fails.
    return avformat_open_input(&context, nullptr, nullptr, nullptr) < 0 ? nullptr : context;
}

void TranscodeRun::OpenInput() {
    AVFormatContext* context = nullptr;
    if (request_.inputReader != nullptr) {
        context = OpenReaderInput();
    } else if (avformat_open_input(&context, FileUrl(request_.inputPath).c_str(), nullptr,
                                   nullptr) < 0) {
        context = nullptr;
    }
    // Both ways of opening yield null on failure, which becomes fault 0 and result -1.
    if (context == nullptr) {
        RaiseTranscodeError(TranscodeFault::kUnusable);
    }
    input_.reset(context);
    // An input with no streams at all is a library fault (result 2), not unusable input.
    if (avformat_find_stream_info(context, nullptr) < 0 || context->nb_streams == 0) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    // Each stream overwrites the options of its kind, so with several video streams the last one's
    // size, rate and bit rate win.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        NoteInputStream(context->streams[i]);
    }
    // The offset cancels the container's start time. An input that starts at 2000000 µs gets
    // -2000000, so its first timestamps land near 0.
    inputOffset_ = context->start_time == AV_NOPTS_VALUE ? 0 : -context->start_time;
    if (request_.inputReader != nullptr) {
        inputSize_ = static_cast<int64_t>(request_.inputReader->Length());
    } else {
        std::error_code error;
        const auto size = std::filesystem::file_size(request_.inputPath, error);
        // A size that cannot be read leaves 0, which then serves as the byte total for progress
        // without video.
        inputSize_ = error ? 0 : static_cast<int64_t>(size);
    }
    // This comes last because it needs the duration, the video rate and the size set above.
    SetProgressTotal();
}

void TranscodeRun::NoteInputStream(AVStream* stream) {
    const AVCodecParameters* parameters = stream->codecpar;
    switch (parameters->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
            inputHasVideo_ = true;
            options_.frameWidth = parameters->width;
            options_.frameHeight = parameters->height;
            // The stream's sample aspect wins over the codec's when it is set.
            const AVRational sampleAspect = stream->sample_aspect_ratio.num != 0
                                                ? stream->sample_aspect_ratio
                                                : parameters->sample_aspect_ratio;
            // Display aspect is sample aspect × width / height. For example, 1920×1080 with square
            // pixels gives about 1.778, and an unknown or zero sample aspect counts as 1.
            float aspect = IsValidRate(sampleAspect) ? static_cast<float>(av_q2d(sampleAspect)) : 0;
            if (!(aspect > 0)) {
                aspect = 1;
            }
            if (parameters->width > 0 && parameters->height > 0) {
                aspect *= static_cast<float>(parameters->width) / parameters->height;
            }
            options_.frameAspectRatio = aspect;
            options_.pixelFormat = static_cast<AVPixelFormat>(parameters->format);
            options_.frameRate = stream->r_frame_rate;
            options_.videoBitRate = parameters->bit_rate;
            // The input's rate is kept apart from options_.frameRate, which ApplyRequest may
            // replace.
            lastVideoRate_ = stream->r_frame_rate;
            break;
        }
        case AVMEDIA_TYPE_AUDIO:
            inputHasAudio_ = true;
            options_.audioChannels = parameters->ch_layout.nb_channels;
            options_.audioSampleRate = parameters->sample_rate;
            options_.audioChannelLayout.Assign(parameters->ch_layout);
            options_.sampleFormat = static_cast<AVSampleFormat>(parameters->format);
            options_.audioBitRate = parameters->bit_rate;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_ATTACHMENT:
        case AVMEDIA_TYPE_UNKNOWN:
            break;
        // Any media type outside those listed above makes the input unusable (fault 0).
        default:
            RaiseTranscodeError(TranscodeFault::kUnusable);
    }
}

// A video run counts frames. The duration is truncated to whole seconds, so 60.5 s at 25 fps gives
// 1500 frames. Without video, or with video set to none, progress counts input bytes instead.
void TranscodeRun::SetProgressTotal() {
    ConvertProgressCounters& counters = GetConvertProgressCounters();
    const int64_t duration = input_->duration;
    const int64_t seconds = duration > 0 ? duration / AV_TIME_BASE : 0;
    if (inputHasVideo_ && !NameIs(request_.videoCodecName, "none")) {
        const double frames =
            IsValidRate(lastVideoRate_) ? static_cast<double>(seconds) * av_q2d(lastVideoRate_) : 0;
        // The bound keeps the double within int64_t before the cast. An unknown rate or duration
        // leaves 0.
        counters.total = frames > 0 && frames < 9.0e18 ? static_cast<int64_t>(frames) : 0;
    } else {
        counters.total = inputSize_;
    }
    counters.totalSet = true;
}

void TranscodeRun::SelectContainer() {
    options_.containerName = request_.containerName.empty() ? "avi" : request_.containerName;
    // A name known only as a demuxer passes this check with outputFormat_ null. CreateOutput then
    // lets the library guess the format from the output path.
    outputFormat_ = av_guess_format(options_.containerName.c_str(), nullptr, nullptr);
    if (outputFormat_ == nullptr &&
        av_find_input_format(options_.containerName.c_str()) == nullptr) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
}

void TranscodeRun::ApplyRequest() {
    const ConvertRequest& r = request_;
    if (!r.videoCodecName.empty()) {
        // Any non-empty name other than none clears videoDisabled.
        options_.videoDisabled = NameIs(r.videoCodecName, "none");
        options_.videoCodecName = r.videoCodecName;
    }
    if (r.videoBitRateKbps != -1) {
        options_.videoBitRate = static_cast<int64_t>(r.videoBitRateKbps) * 1000;
    }
    if (r.frameRate != -1) {
        // The rate becomes a fraction with parts up to 1001000. A rate of 0 gives 0/1 and is
        // refused as unusable.
        const AVRational rate = av_d2q(r.frameRate, 1001000);
        if (rate.num == 0 || rate.den == 0) {
            RaiseTranscodeError(TranscodeFault::kUnusable);
        }
        options_.frameRate = rate;
    }
    if (r.width != -1 && r.height != -1) {
        if (r.width % 2 != 0 || r.height % 2 != 0) {
            RaiseTranscodeError(TranscodeFault::kUnusable);
        }
        options_.frameWidth = r.width;
        options_.frameHeight = r.height;
    }
    if (!r.audioCodecName.empty()) {
        options_.audioDisabled = NameIs(r.audioCodecName, "none");
        options_.audioCodecName = r.audioCodecName;
    }
    if (r.audioChannels != -1) {
        options_.audioChannels = r.audioChannels;
    }
    if (r.audioBitRateKbps != -1) {
        options_.audioBitRate = static_cast<int64_t>(r.audioBitRateKbps) * 1000;
    }
    if (r.audioSampleRate != -1) {
        options_.audioSampleRate = r.audioSampleRate;
    }
}

void TranscodeRun::CreateOutput() {
    AVFormatContext* context = nullptr;
    // With outputFormat_ null, the format is guessed from outputPath.
    avformat_alloc_output_context2(&context, outputFormat_, nullptr, request_.outputPath.c_str());
    if (context == nullptr) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    output_.reset(context);
    const AVOutputFormat* format = context->oformat;
    // Formats that need a frame number in the file name refuse a path without one.
    if ((format->flags & AVFMT_NEEDNUMBER) &&
        !av_filename_number_test(request_.outputPath.c_str())) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    // A medium is wanted when the container has a default codec for it or the request named one.
    // The checks below drop it when the input lacks it or it is disabled.
    bool useVideo = format->video_codec != AV_CODEC_ID_NONE || !options_.videoCodecName.empty();
    bool useAudio = format->audio_codec != AV_CODEC_ID_NONE || !options_.audioCodecName.empty();
    // A video profile needs a picture; an audio-only profile takes a file of sound alone.
    if (!inputHasVideo_ && !(options_.videoDisabled && inputHasAudio_)) {
        RaiseTranscodeError(TranscodeFault::kNoVideoStream);
    }
    useAudio = useAudio && inputHasAudio_ && !options_.audioDisabled;
    // Video needs no inputHasVideo_ test here: the check above ensures video exists whenever it is
    // not disabled.
    useVideo = useVideo && !options_.videoDisabled;
    // Video is added first, so it is stream 0 when both media are present.
    if (useVideo) {
        AddVideoStream();
    }
    if (useAudio) {
        AddAudioStream();
    }
    OpenOutputFile();
}

// The reference stays valid after later streams are added, because outputs_ holds unique_ptrs and
// a push_back does not move the states.
OutputStreamState& TranscodeRun::AddStream(AVMediaType type, const std::string& codecName) {
    AVStream* stream = avformat_new_stream(output_.get(), nullptr);
    if (stream == nullptr) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    const AVCodec* codec =
        ChooseEncoder(codecName, type, output_->oformat, request_.outputPath.c_str());
    if (codec == nullptr) {
        RaiseTranscodeError(TranscodeFault::kNoEncoder);
    }
    auto state = std::make_unique<OutputStreamState>();
    state->stream = stream;
    state->codec = codec;
    state->encoder.reset(avcodec_alloc_context3(codec));
    if (!state->encoder) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    // With this flag the encoder puts its header data in extradata for the container, instead of
    // repeating it in the stream.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) {
        state->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // A value of 0 lets the library choose the count, while a timed run has set 1.
    state->encoder->thread_count = options_.codecThreads;
    outputs_.push_back(std::move(state));
    return *outputs_.back();
}

void TranscodeRun::AddVideoStream() {
    OutputStreamState& state = AddStream(AVMEDIA_TYPE_VIDEO, options_.videoCodecName);
    AVCodecContext* encoder = state.encoder.get();
    if (options_.videoBitRate != 0) {
        encoder->bit_rate = options_.videoBitRate;
    }
    // Without a valid input or requested rate, 25 fps is assumed, and the codec may round it to
    // one it supports. The time base is the inverse, one tick per frame, so 25 fps gives 1/25.
    AVRational rate = IsValidRate(options_.frameRate) ? options_.frameRate : AVRational{25, 1};
    rate = SupportedFrameRate(state.codec, rate);
    encoder->time_base = av_inv_q(rate);
    encoder->framerate = rate;
    encoder->width = options_.frameWidth;
    encoder->height = options_.frameHeight;
    if (options_.frameWidth > 0 && options_.frameHeight > 0) {
        // Sample aspect is display aspect × height / width, the inverse of the step in
        // NoteInputStream. A 16:9 display at 1440×1080 gives 4/3, so a resized frame keeps the
        // input's display shape.
        const AVRational sampleAspect = av_d2q(static_cast<double>(options_.frameAspectRatio) *
                                                   options_.frameHeight / options_.frameWidth,
                                               255);
        encoder->sample_aspect_ratio = IsValidRate(sampleAspect) ? sampleAspect : AVRational{0, 1};
    }
    encoder->pix_fmt = SupportedPixelFormat(state.codec, options_.pixelFormat);
    av_opt_set(encoder, "rc_eq", "tex^qComp", AV_OPT_SEARCH_CHILDREN);
    encoder->intra_dc_precision = options_.intraDcPrecision - 8;
    // With no initial occupancy set, the buffer starts three quarters full: a 1000000-bit buffer
    // gives 750000, and with no buffer size both stay 0.
    if (encoder->rc_initial_buffer_occupancy == 0) {
        encoder->rc_initial_buffer_occupancy = encoder->rc_buffer_size * 3 / 4;
    }
    state.stream->time_base = encoder->time_base;
    state.stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
}

void TranscodeRun::AddAudioStream() {
    OutputStreamState& state = AddStream(AVMEDIA_TYPE_AUDIO, options_.audioCodecName);
    AVCodecContext* encoder = state.encoder.get();
    if (options_.audioBitRate != 0) {
        encoder->bit_rate = options_.audioBitRate;
    }
    encoder->sample_fmt = SupportedSampleFormat(state.codec, options_.sampleFormat);
    // The input's layout is replaced by the default for the channel count when the counts differ
    // or the order is unspecified. For example, a request for 2 channels over a mono input gets
    // the default stereo layout.
    av::ChannelLayout layout = options_.audioChannelLayout;
    if (options_.audioChannels > 0 && (options_.audioChannels != layout.channels() ||
                                       layout.get().order == AV_CHANNEL_ORDER_UNSPEC)) {
        layout.AssignDefault(options_.audioChannels);
    }
    FitAudioFormat(encoder, layout, options_.audioSampleRate);
    if (encoder->ch_layout.nb_channels == 0) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    // There is one tick per sample, and a zero rate falls back to 1/1 rather than an invalid 1/0.
    encoder->time_base = AVRational{1, encoder->sample_rate > 0 ? encoder->sample_rate : 1};
    state.stream->time_base = encoder->time_base;
}

void TranscodeRun::OpenOutputFile() {
    AVFormatContext* context = output_.get();
    // When neither medium was added, because both are disabled or absent, the run fails as a
    // library fault.
    if (context->nb_streams == 0) {
        RaiseTranscodeError(TranscodeFault::kLibrary);
    }
    // Formats that do their own I/O get no file here and no deletion later, since outputCreated_
    // stays false.
    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        // Created exclusively: an existing file is never touched, whoever made it.
        const int fd =
            ::open(request_.outputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            RaiseTranscodeError(TranscodeFault::kLibrary);
        }
        ::close(fd);
        // This is set straight after creation, so any later failure, including avio_open, has Run
        // remove the file.
        outputCreated_ = true;
        // The descriptor is only used to reserve the name, and avio_open then opens the same file
        // for writing.
        if (avio_open(&context->pb, FileUrl(request_.outputPath).c_str(), AVIO_FLAG_WRITE) < 0) {
            RaiseTranscodeError(TranscodeFault::kLibrary);
        }
    }
    // For example, 0.7 s becomes 700000 µs.
    context->max_delay = static_cast<int>(options_.muxMaxDelaySeconds * AV_TIME_BASE);
}

}  // namespace lumio
