/*
 * Carries a signal from its handler to a callback on the event loop's thread. The constructor
 * opens the pipe, then the notifier, then installs the handlers; the destructor undoes this in
 * reverse. The pipe's descriptors also mark that an instance is active.
 */
#include "endsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace vcl {

namespace {

int g_pipe[2] = {-1, -1};
constexpr int Signals[] = {SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(Signals)];

void OnSignal(int)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1); // a full pipe already holds a request
    errno = saved;
}

} // namespace

TEndSignals::TEndSignals(std::function<void()> onEnd) : onEnd_(std::move(onEnd))
{
    // A second instance gets no notifier, and its destructor then leaves the first one's pipe
    // alone.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        bool requested = false;
        // Drained until empty, so signals that piled up make one call.
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0)
            requested = true;
        if (requested && onEnd_)
            onEnd_();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &action, &g_previous[i]);
}

TEndSignals::~TEndSignals()
{
    if (!notifier_)
        return;
    // Handlers go first, so that none writes to a closed descriptor.
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &g_previous[i], nullptr);
    delete notifier_;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace vcl
