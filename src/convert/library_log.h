#pragma once

// The media libraries' own log. Their lines never reach the console directly: they become
// trace lines, and the errors a conversion meets are kept for its failure report.

#include <string>

namespace lumio {

// Sends the libraries' log to the trace sink from now on; any thread, any number of times.
void RouteLibraryLog();

// While alive, keeps the last error the libraries log on the thread that created it (their
// log calls carry no user data, so the thread tells which conversion a line belongs to).
// Captures nest: an inner one hides the lines it sees from the outer one.
class LibraryErrorCapture {
public:
    LibraryErrorCapture();
    ~LibraryErrorCapture();
    LibraryErrorCapture(const LibraryErrorCapture&) = delete;
    LibraryErrorCapture& operator=(const LibraryErrorCapture&) = delete;

    // The message of the last error line, without the libraries' context prefix; empty when
    // none was logged.
    const std::string& lastError() const { return lastError_; }
    void Note(std::string message) { lastError_ = std::move(message); }

private:
    LibraryErrorCapture* outer_;
    std::string lastError_;
};

// Hands an error line that another thread of the same conversion caught to the capture of
// the calling thread, as if it had been logged here.
void NoteLibraryError(const std::string& message);

}  // namespace lumio
