#include "ui/application.h"

#include "core/settings/registry_object.h"
#include "core/threads/threadlib.h"
#include "ui/update_query.h"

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
    update_.Stop();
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

void LumioApplication::StartUpdateCheck() {
#if LUMIO_UPDATE_CHECK
    if (window_.Settings().autoCheckUpdate == 0) {
        return;
    }
    update_.Start(BuildUpdateRequest(GetInstallationId(), SystemVersionText(), GetProxyConfig()),
                  [this] { window_.PostMessage(WM_UPDATE_AVAILABLE); });
#endif
}

void LumioApplication::Shutdown(std::function<void()> done) {
    update_.Cancel();
    window_.ShutdownServices(
        [this, done = std::move(done)] {
            if (tempFolder_) {
                tempFolder_->RemoveIfLastUser();
            }
            done();
        },
        [this] { update_.Stop(); });
}

}  // namespace lumio
