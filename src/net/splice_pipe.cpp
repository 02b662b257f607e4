#include "net/splice_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

namespace lumio {

SplicePipe::~SplicePipe() {
    if (readFd_ >= 0) {
        ::close(readFd_);
        ::close(writeFd_);
    }
}

bool SplicePipe::Open(size_t capacity) {
    if (IsOpen()) {
        return true;
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    readFd_ = ends[0];
    writeFd_ = ends[1];
    // A refusal (beyond the user's pipe allowance) leaves the default size, which still works.
    if (capacity <= size_t(INT_MAX)) {
        ::fcntl(writeFd_, F_SETPIPE_SZ, int(capacity));
    }
    return true;
}

void SplicePipe::Drain() {
    char scrap[4096];
    while (IsOpen() && ::read(readFd_, scrap, sizeof scrap) > 0) {
    }
}

}  // namespace lumio
