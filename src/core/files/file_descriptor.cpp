/*
 * Closes the held descriptor at most once; holding none counts as success.
 */
#include "core/files/file_descriptor.h"

#include <unistd.h>

namespace lumio {

bool FileDescriptor::Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
}

}  // namespace lumio
