#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/avio_input.h"
#include "convert/codec_threads.h"
#include "convert/output_writer.h"
#include "convert/stage_clock.h"
#include "convert/stream_state.h"
#include "convert/transcode_options.h"
#include "convert/transcoder.h"

namespace lumio {

class StagePipeline;

// How the stages of a run meet: each on a thread of its own behind short queues, or one
// after another on the calling thread (the reference the threaded form must match).
enum class StageThreads { kOwnThreads, kCallingThread };

// One complete run of the transcoder. Everything it opens is owned by its members, so a
// numbered error raised anywhere releases the lot on the way out.
class TranscodeRun {
public:
    explicit TranscodeRun(const ConvertRequest& request,
                          StageThreads stageThreads = StageThreads::kOwnThreads);
    // A timed run: every stage on the calling thread, each codec on one thread, and the CPU
    // time of each kind of work added to `times` (which must outlive the run).
    TranscodeRun(const ConvertRequest& request, StageTimes& times);
    ~TranscodeRun();
    TranscodeRun(const TranscodeRun&) = delete;
    TranscodeRun& operator=(const TranscodeRun&) = delete;

    // Runs every step and returns the result code with the libraries' last error.
    ConvertOutcome Execute();

private:
    int Run();
    // setting up
    void OpenInput();
    // Opens the input through request_.inputReader instead of a file name.
    AVFormatContext* OpenReaderInput();
    void NoteInputStream(AVStream* stream);
    void SetProgressTotal();
    void SelectContainer();
    void ApplyRequest();
    void CreateOutput();
    void AddVideoStream();
    void AddAudioStream();
    OutputStreamState& AddStream(AVMediaType type, const std::string& codecName);
    void OpenOutputFile();

    // transcoding
    void RunPacketLoop();
    void ConnectStreams();
    void PrepareOutputStream(OutputStreamState& stream);
    void OpenCodecs();
    CodecThreads VideoCodecThreads() const;
    bool InputExhausted() const;
    bool ReadPacket(AVPacket* packet, StageKind reading);
    void WriteHeader();
    void WriteTrailer();
    void BuildStages();
    void SendToOutputs(const InputStreamState& stream, const AVFrame* frame);
    void AdjustTimestamps(InputStreamState& stream, AVPacket* packet);
    bool TranscodePacket(InputStreamState& stream, const AVPacket* packet);
    void HandleVideoFrame(InputStreamState& stream, AVFrame* frame);
    void HandleAudioFrame(InputStreamState& stream, AVFrame* frame, const AVPacket* packet);
    void Flush();
    bool CancelRequested() const;
    void Release();

    ConvertRequest request_;
    TranscodeOptions options_;
    // Declared before the input that reads through it, so that it outlives the input.
    std::unique_ptr<AvioInput> readerInput_;
    av::InputPtr input_;
    av::OutputPtr output_;
    const AVOutputFormat* outputFormat_ = nullptr;
    std::vector<std::unique_ptr<InputStreamState>> inputs_;
    std::vector<std::unique_ptr<OutputStreamState>> outputs_;
    std::unique_ptr<OutputWriter> writer_;
    const bool threadedStages_;
    std::unique_ptr<StageClock> clock_;  // only in a timed run
    // Declared after what its threads use, so that it is joined before those go.
    std::unique_ptr<StagePipeline> stages_;
    av::FramePtr decoded_;

    bool inputHasVideo_ = false;
    bool inputHasAudio_ = false;
    AVRational lastVideoRate_{0, 0};
    int64_t inputOffset_ = 0;  // microseconds added to every input timestamp
    int64_t inputSize_ = 0;
    int64_t bytesRead_ = 0;
    bool inputAtEnd_ = false;
    bool outputCreated_ = false;
    bool transcodedSomething_ = false;
};

}  // namespace lumio
