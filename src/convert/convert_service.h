#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "convert/output_profiles.h"
#include "convert/transcoder.h"
#include "core/threadlib.h"

namespace lumio {

class WindowNotify;

// Runs the conversions of finished downloads, one at a time, on its worker thread
// "ConvertServiceThread", reporting progress to the window every second.
class CConvertService {
public:
    // Converts source into output with the profile: the transcoder's result code, and for a
    // failure the libraries' last error.
    using Converter = std::function<ConvertOutcome(
        const std::string& source, const std::string& output, const OutputProfile& profile)>;

    // The window is told how conversions go; saveDirectory gives where results go (read when a
    // conversion is accepted). The converter defaults to the transcoder.
    CConvertService(WindowNotify& window, std::function<std::string()> saveDirectory,
                    Converter converter = {});
    ~CConvertService();
    CConvertService(const CConvertService&) = delete;
    CConvertService& operator=(const CConvertService&) = delete;

    bool Start();
    // Accepts the download at sourcePath for list entry formatIndex (4-12); namePath's file
    // name names the output. False for an entry that does not convert.
    bool StartConvert(const std::string& sourcePath, int formatIndex, const std::string& namePath);
    // Asks the running conversion to stop and waits up to 1.5 s for it to end.
    bool RequestStop();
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

    WindowNotify& window_;
    std::function<std::string()> saveDirectory_;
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

    mutable std::mutex libraryErrorMutex_;
    std::string libraryError_;

    std::mutex timerMutex_;
    uint32_t progressTimerId_ = 0;
    std::atomic<uint32_t> elapsedSeconds_{0};
};

}  // namespace lumio
