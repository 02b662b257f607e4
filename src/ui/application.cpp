#include "ui/application.h"

#include "core/threadlib.h"

namespace lumio {

LumioApplication::LumioApplication(MainWindowView& view, MainWindowSettings settings)
    : threadLibStarted_(ThreadLib::Initialize(ThreadLib::kDefaultBucketCount)),
      window_(view, std::move(settings)),
      download_(window_),
      convert_(window_, [this] { return window_.SaveDirectory(); }) {
    window_.AttachServices(download_, convert_);
}

LumioApplication::~LumioApplication() {
    download_.Shutdown();
    convert_.Shutdown();
    // The window's helper thread may still hold a STOP or a request for the services: it runs
    // to its end here, while they still exist.
    window_.DetachServices();
    if (threadLibStarted_) {
        ThreadLib::Uninitialize();
    }
}

void LumioApplication::Startup() {
    download_.Reset();
    download_.Start();
    convert_.Start();
    window_.Initialize();
    tempFolder_ = std::make_unique<TempFolderGuard>(window_.TempDownloadFolder());
}

void LumioApplication::Shutdown(std::function<void()> done) {
    window_.ShutdownServices([this, done = std::move(done)] {
        if (tempFolder_) {
            tempFolder_->RemoveIfLastUser();
        }
        done();
    });
}

}  // namespace lumio
