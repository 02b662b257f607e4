#include "platform/os_thread.h"

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumio::platform {

bool StartOsThread(std::size_t stackBytes, OsThreadEntry entry, void* arg, pthread_t* out) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    bool ok = true;
    if (stackBytes != 0) {
        const std::size_t minimum = PTHREAD_STACK_MIN;
        ok = pthread_attr_setstacksize(&attr, stackBytes < minimum ? minimum : stackBytes) == 0;
    }
    ok = ok && pthread_create(out, &attr, entry, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

uint32_t CurrentOsThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

void NameCurrentOsThread(const std::string& name) {
    std::size_t cut = name.size() < 15 ? name.size() : 15;
    // Never end the name inside a UTF-8 sequence.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    pthread_setname_np(pthread_self(), name.substr(0, cut).c_str());
}

}  // namespace lumio::platform
