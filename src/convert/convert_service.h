#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "convert/convert_events.h"
#include "convert/input_reader.h"
#include "convert/output_profiles.h"
#include "convert/transcoder.h"
#include "core/threads/threadlib.h"

namespace lumio {

// Runs the conversions of finished downloads, one at a time, on its worker thread
// "ConvertServiceThread", reporting progress every second.
class CConvertService {
public:
    // Converts source into output with the profile: the transcoder's result code, and for a
    // failure the libraries' last error.
    using Converter = std::function<ConvertOutcome(
        const std::string& source, const std::string& output, const OutputProfile& profile)>;

    // events hears how conversions go. The converter defaults to the transcoder module,
    // opened on the first conversion.
    explicit CConvertService(ConvertEvents& events, Converter converter = {});
    ~CConvertService();
    CConvertService(const CConvertService&) = delete;
    CConvertService& operator=(const CConvertService&) = delete;

    bool Start();
    // Accepts the download at sourcePath for list entry formatIndex (4-12); namePath's file
    // name names the output, which goes to saveDirectory. False for an entry that does not
    // convert.
    // With a reader the input comes from it while a download still writes it: sourcePath then
    // only names the conversion's temporary file, and the download's file is handled (wiped
    // after success, kept after a failure or stop) once the reader tells where it finished.
    bool StartConvert(const std::string& sourcePath, int formatIndex, const std::string& namePath,
                      const std::string& saveDirectory, InputReader* reader = nullptr);
    // Asks the running conversion to stop (a reader's waits end too) and waits up to 1.5 s for
    // it to end.
    bool RequestStop();
    // The same without the wait: the stop flag first, then the reader's waits end, so the
    // conversion ends as stopped.
    void AskStop();
    void Shutdown();

    bool IsConverting() const { return converting_.load(); }
    // The media libraries' last error of the last conversion, when it failed; else empty.
    std::string LastLibraryError() const;

private:
    static int WorkerEntry(void* self);
    void WorkerLoop();
    void Convert();
    void ProgressReport();
    void SetLibraryError(std::string text);
    void StopProgressTimer();
    void OnFinished(const std::string& temporaryPath);
    void OnStopped(const std::string& temporaryPath);
    void OnFailed(const std::string& temporaryPath);
    // The output path with the source's own extension, for a source kept unconverted.
    std::string OutputPathWithSourceExtension() const;
    std::string MoveSourceBeside(const std::string& wanted);

    ConvertEvents& events_;
    Converter converter_;

    uint32_t workerId_ = 0;
    ThreadLib::Semaphore wake_;
    ThreadLib::Semaphore workerEnded_;
    ThreadLib::Semaphore conversionStopped_;
    std::atomic<int> quit_{0};
    std::atomic<int> finished_{0};
    std::atomic<bool> converting_{false};
    std::atomic<bool> started_{false};

    // The request in hand: written by StartConvert before wake_ is released, read by the worker.
    std::string sourcePath_;
    std::string outputPath_;
    OutputProfile profile_;
    std::atomic<InputReader*> reader_{nullptr};  // the request's; RequestStop cancels it

    mutable std::mutex libraryErrorMutex_;
    std::string libraryError_;

    std::mutex timerMutex_;
    uint32_t progressTimerId_ = 0;
    std::atomic<uint32_t> elapsedSeconds_{0};
};

}  // namespace lumio
