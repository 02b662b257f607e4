/*
 * Supports download tests with seeded random payloads, gzip encoding, and a harness that starts
 * jobs and takes them back when they end. Start counts each job under the mutex before starting
 * it. OnJobFinished, called by the job, records the final request and the peak connection count,
 * deletes or keeps the job, and bumps the finished count, which wakes WaitForEnd. Only totals are
 * compared, so WaitForEnd returns once the number of reports reaches the number of starts.
 */
#include "job_harness.h"

#include <zlib.h>

#include <random>

#include "core/threads/threadlib.h"

namespace lumio::test {

std::string RandomBytes(size_t size, uint32_t seed) {
    // The same seed always gives the same bytes; each char takes the low byte of a 32-bit draw.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

std::string Gzip(const std::string& data) {
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of a zlib stream.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest output this input can produce, and the extra 64 bytes leave
    // room for the gzip wrapper, so one deflate call with Z_FINISH can write the whole member.
    std::string out(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Trims the buffer to the bytes actually written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

JobHarness::JobHarness() {
    // Jobs run on the thread library, so it is brought up before any job starts.
    ThreadLib::Initialize();
}

JobHarness::~JobHarness() {
    // A job still running would call back into a destroyed harness.
    WaitForEnd();
}

DownloadRequest JobHarness::MakeRequest(const std::string& url,
                                        const std::string& outputName) const {
    DownloadRequest request;
    request.url = url;
    request.outputPath = folder.file(outputName);
    request.maxConnections = 5;
    request.maxRetries = 5;
    request.retryForever = 0;
    request.retryWaitMs = 20;
    request.headerTimeout = 10;
    request.readTimeout = 10;
    return request;
}

CDownloadingJob* JobHarness::Start(const DownloadRequest& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the job starts, so a job that ends at once cannot let WaitForEnd see the
        // finished count reach the started count too early.
        ++jobsStarted_;
    }
    auto* job = new CDownloadingJob(std::make_unique<DownloadRequest>(request), &events, this);
    job->Start();
    return job;
}

bool JobHarness::WaitForEnd(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false when the timeout passes with jobs still running.
    return ended_.wait_for(lock, timeout, [this] { return jobsFinished_ >= jobsStarted_; });
}

bool JobHarness::OnJobFinished(CDownloadingJob* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each finished job overwrites these, so they describe whichever job ended last.
    finalRequest_ = job->Request();
    peakConnections_ = job->PeakLiveConnectionCount();
    if (deleteEndedJobs)
        delete job;
    else
        endedJobs_.emplace_back(job);
    ++jobsFinished_;
    ended_.notify_all();
    return true;
}

DownloadRequest JobHarness::FinalRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finalRequest_;
}

int JobHarness::PeakConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peakConnections_;
}

int JobHarness::JobsFinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobsFinished_;
}

std::string JobHarness::FinishedFile() const {
    const auto calls = events.FinishedCalls();
    // The temporary file from the last finished call, or empty when none was recorded.
    return calls.empty() ? std::string() : calls.back().tempFilePath;
}

}  // namespace lumio::test
