// Converting while downloading: a segmented download that converts hands its partial file to
// a reader that waits for written cells; the conversion starts from the file's head and the
// download keeps file order while the reader follows it. The facts keep the designed order:
// the conversion's are held back until the download is done.

#include "convert/media_head.h"
#include "convert/output_profiles.h"
#include "core/files/file_naming.h"
#include "download/followed_cells.h"
#include "engine/task_run.h"

namespace lumio {
namespace {

// The download's written cells as the reader's source.
class FollowedCellSource : public CellSource {
public:
    explicit FollowedCellSource(std::shared_ptr<FollowedCells> cells) : cells_(std::move(cells)) {}
    uint64_t Length() const override { return cells_->Length(); }
    uint64_t WaitForBytes(uint64_t offset, uint64_t wanted,
                          std::chrono::milliseconds timeout) override {
        return cells_->WaitForBytes(offset, wanted, timeout);
    }

private:
    std::shared_ptr<FollowedCells> cells_;
};

}  // namespace

std::shared_ptr<WaitingFileReader> TaskRun::Follower() {
    std::lock_guard<std::mutex> lock(followerMutex_);
    return follower_;
}

void TaskRun::EndFollowing() {
    if (overlapping_) {
        convert_.AskStop();  // its stop flag before its reader breaks: it ends as stopped
    }
    if (const auto follower = Follower()) {
        follower->Cancel();
    }
}

void TaskRun::OnDownloadFollowable(const FollowableDownload& download) {
    if (ending_ || IsConversionUnneeded(request_.outputFormat, download.outputPath)) {
        download.cells->InOrder() = false;
        return;
    }
    auto reader = std::make_shared<WaitingFileReader>(
        download.partialPath, std::make_shared<FollowedCellSource>(download.cells));
    if (!reader->IsOpen()) {
        download.cells->InOrder() = false;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(followerMutex_);
        follower_ = std::move(reader);
    }
    runner_.Run([this, download] { StartFollowing(download); });
}

void TaskRun::StartFollowing(const FollowableDownload& download) {
    const auto reader = Follower();
    // Another task converting: this one converts after its download, as it always did.
    if (!reader || ending_ || !conversions_.TryEnter()) {
        DropFollower(download);
        return;
    }
    inGate_ = true;
    if (ClassifyHead(*reader) != HeadVerdict::kStreamable || ending_) {
        LeaveGate();
        DropFollower(download);
        return;
    }
    std::string folder, partialName, outputFolder, outputName;
    SplitPath(download.partialPath, folder, partialName);
    SplitPath(download.outputPath, outputFolder, outputName);
    overlapping_ = true;
    if (!convert_.StartConvert(JoinPath(folder, outputName), request_.outputFormat,
                               download.outputPath, request_.saveDirectory, reader.get())) {
        overlapping_ = false;
        LeaveGate();
        DropFollower(download);
    }
}

void TaskRun::DropFollower(const FollowableDownload& download) {
    download.cells->InOrder() = false;  // the designed allocation for the rest
    std::lock_guard<std::mutex> lock(followerMutex_);
    follower_.reset();
}

void TaskRun::FollowedDownloadDone(const std::string& tempFilePath, const std::string& outputPath) {
    if (!overlapping_) {
        PlaceResult(tempFilePath, outputPath);
        return;
    }
    Report(DownloadedFact{.convertNext = true});
    Report(ConversionStartedFact{});
    phase_ = Phase::kConverting;  // from now on the conversion's progress is shown
    Follower()->Settle(tempFilePath);
}

}  // namespace lumio
