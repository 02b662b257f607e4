#include "gui/signal_watcher.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <csignal>

namespace lumio::gui {
namespace {

// A signal handler can reach nothing but process-wide state; this is the write end only.
std::atomic<int> gWakeFd{-1};

void OnSignal(int signalNumber) {
    const int fd = gWakeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
}

// A closed terminal (SIGHUP) ends the window as SIGTERM does, not in the middle of a write.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    if (gWakeFd.load() >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
        return;
    }
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    gWakeFd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::OnReadable);
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

SignalWatcher::~SignalWatcher() {
    if (notifier_ == nullptr) {
        return;
    }
    for (int number : kSignals) {
        ::signal(number, SIG_DFL);
    }
    gWakeFd = -1;
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void SignalWatcher::OnReadable() {
    unsigned char byte = 0;
    while (::read(fds_[0], &byte, 1) == 1) {
        emit terminationRequested(byte);
    }
}

}  // namespace lumio::gui
