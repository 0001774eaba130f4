/*
 * Turns SIGTERM, SIGINT and SIGHUP into Qt signals. onSignal writes the signal's number as one
 * byte into one end of a socket pair. A QSocketNotifier on the other end wakes the event loop, and
 * readSignals turns each byte into hangUp or terminationRequested.
 */
#include "core/signalnotifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1}; // [0] written by the handler, [1] read by the event loop

void onSignal(int signalNumber)
{
    // write may change errno, and the code the signal interrupted may still read it.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_fds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

SignalNotifier::SignalNotifier(QObject *parent) : QObject(parent)
{
    // Without the socket pair no handler is installed and m_notifier stays null, so isValid
    // reports false.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    // A full pipe must never block the handler.
    ::fcntl(g_fds[0], F_SETFL, ::fcntl(g_fds[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalNotifier::readSignals);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

SignalNotifier::~SignalNotifier()
{
    if (!m_notifier)
        return;
    // The handlers go back to the default before the descriptors close, so the handler never
    // writes into a closed or reused descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
    delete m_notifier;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void SignalNotifier::readSignals()
{
    unsigned char byte = 0;
    // Each call reads one byte; bytes still pending keep the socket readable, so the notifier
    // fires again for them.
    if (::read(g_fds[1], &byte, 1) != 1)
        return;
    if (byte == SIGHUP)
        Q_EMIT hangUp();
    else
        Q_EMIT terminationRequested(byte);
}
