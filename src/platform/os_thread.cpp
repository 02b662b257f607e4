/*
 * Thin pthread and Linux wrappers that start, identify and name threads.
 */
#include "platform/os_thread.h"

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/utf8_cut.h"

namespace lumio::platform {

bool StartOsThread(std::size_t stackBytes, OsThreadEntry entry, void* arg, pthread_t* out) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    bool ok = true;
    if (stackBytes != 0) {
        // pthread_attr_setstacksize fails for sizes below PTHREAD_STACK_MIN, so smaller requests
        // are raised to it.
        const std::size_t minimum = PTHREAD_STACK_MIN;
        ok = pthread_attr_setstacksize(&attr, stackBytes < minimum ? minimum : stackBytes) == 0;
    }
    // The thread is created only when the stack size was accepted. The attribute is destroyed on
    // both paths once its init has succeeded.
    ok = ok && pthread_create(out, &attr, entry, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

uint32_t CurrentOsThreadId() {
    // gettid has to be called through syscall here; its kernel id is narrowed to 32 bits.
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

void NameCurrentOsThread(const std::string& name) {
    // The kernel keeps 15 bytes; never end the name inside a UTF-8 sequence.
    pthread_setname_np(pthread_self(), std::string(Utf8Prefix(name, 15)).c_str());
}

}  // namespace lumio::platform
