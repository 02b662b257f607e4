/*
 * Builds and tears down the process. The constructor starts the thread library and attaches the
 * window to the engine, Startup starts the engine and applies the window's settings, and the store
 * is opened once, either at construction or lazily. Shutdown stops the services asynchronously
 * through the window, while the destructor stops the update check, drains the engine and detaches
 * the window before ending the thread library it started.
 */
#include "ui/application.h"

#include <algorithm>

#include "core/settings/registry_object.h"
#include "core/threads/threadlib.h"
#include "ui/update_query.h"

namespace lumio {

LumioApplication::LumioApplication(MainWindowView& view, MainWindowSettings settings,
                                   StoreOpening storeOpening)
    : threadLibStarted_(ThreadLib::Initialize(ThreadLib::kDefaultBucketCount)),
      window_(view, std::move(settings)) {
    window_.AttachEngine(engine_);
    if (storeOpening == StoreOpening::kAtOnce) {
        OpenStore();
    }
}

void LumioApplication::OpenStore() {
    // The emplace and AttachStore happen only on the first call, so later calls return at once.
    if (!store_) {
        store_.emplace(TaskStore::DefaultFolder());
        engine_.AttachStore(&*store_);
    }
}

TaskStore& LumioApplication::Store() {
    OpenStore();
    return *store_;
}

LumioApplication::~LumioApplication() {
    update_.Stop();
    // Commands still queued on the engine's thread run while the services they call exist,
    // and before the thread library goes.
    engine_.Finish();
    window_.DetachEngine();
    // Uninitialize runs only when this object's Initialize call reported success.
    if (threadLibStarted_) {
        ThreadLib::Uninitialize();
    }
}

void LumioApplication::Startup() {
    engine_.Start();
    window_.Initialize();
    engine_.SetDownloadsAtOnce(window_.Settings().downloadsAtOnce);
    // A negative rate limit is clamped to 0 before the unsigned conversion, so -5 becomes 0 rather
    // than a huge value.
    engine_.SetRateLimit(uint64_t(std::max(window_.Settings().rateLimit, 0)));
    tempFolder_ = std::make_unique<TempFolderGuard>(window_.TempDownloadFolder());
}

void LumioApplication::RestoreUnfinishedTasks() {
    OpenStore();
    engine_.RestoreUnfinished(window_.DownloadRequestFor(""),
                              window_.Settings().resumeAtStart != 0);
}

void LumioApplication::StartUpdateCheck() {
#if LUMIO_UPDATE_CHECK
    if (window_.Settings().autoCheckUpdate == 0) {
        return;
    }
    update_.Start(BuildUpdateRequest(GetInstallationId(), SystemVersionText(), GetProxyConfig()),
                  [this] { window_.OnUpdateAvailable(); });
#endif
}

void LumioApplication::Shutdown(std::function<void()> done) {
    update_.Cancel();
    window_.ShutdownServices(
        [this, done = std::move(done)] {
            if (tempFolder_) {
                // Runs inside the window's done callback, after the engine and the update check
                // have stopped.
                tempFolder_->RemoveIfLastUser();
            }
            done();
        },
        [this] { update_.Stop(); });
}

}  // namespace lumio
