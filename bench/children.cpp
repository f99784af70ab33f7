/*
 * Starts programs with fork and execve, ends and reaps them, and builds a private X server on top
 * of that. The process id is the shared state: positive while a child is unreaped, -1 once it has
 * been waited for, so no signal goes to an id the system may have reused. The server's constructor
 * passes it the write end of a pipe and blocks until a display number comes back, so a constructed
 * object has its display name ready.
 */
#include "children.h"

#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// C strings made before the fork: the child may only make async-signal-safe calls.
struct TCStrings {
    explicit TCStrings(const QStringList& list)
    {
        for (const QString& s : list)
            bytes.push_back(s.toLocal8Bit());
        // A second pass, once the byte arrays are all in place: the pointers stay valid only while
        // the list is left unchanged.
        for (QByteArray& b : bytes)
            pointers.push_back(b.data());
        // execve finds the end of each list by this null, so an empty environment is a lone null.
        pointers.push_back(nullptr);
    }
    std::vector<QByteArray> bytes;
    std::vector<char*> pointers;
};

} // namespace

TChild::TChild(const QStringList& argv, const QStringList& env, const QString& cwd,
               const QString& logPath, int keepFd)
{
    const TCStrings args(argv);
    const TCStrings environment(env);
    const QByteArray folder = cwd.toLocal8Bit();
    const QByteArray log = logPath.toLocal8Bit();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + argv.value(0).toStdString());
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between the fork and the prctl, no death signal would ever come; a
        // changed parent id reveals that case.
        if (getppid() != parent)
            _exit(127);
        const int out = open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(127);
        // Only the standard streams and the one asked for go on into the program.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                close(fd);
        if (!folder.isEmpty() && chdir(folder.constData()) != 0)
            _exit(127);
        // There is no PATH search, so the first argument must be a usable path.
        execve(args.pointers[0], args.pointers.data(), environment.pointers.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which sees the failure only as a child that has ended.
        _exit(127);
    }
}

TChild::~TChild()
{
    End();
}

bool TChild::Alive()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // With WNOHANG the result is 0 while the child runs, and its id once it has ended and been
    // reaped.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void TChild::End()
{
    if (!Alive())
        return;
    kill(pid_, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    // Allows three seconds for an orderly exit, looking every 10 ms, before the kill that cannot
    // be caught.
    while (clock.elapsed() < 3000) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        QThread::msleep(10);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

TPrivateX::TPrivateX(const QString& logPath, const QString& screen)
{
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("cannot make a pipe");
    const QString program = QStringLiteral("/usr/bin/Xvfb");
    try {
        server_ = std::make_unique<TChild>(
            QStringList{program, QStringLiteral("-displayfd"), QString::number(ends[1]),
                        QStringLiteral("-screen"), QStringLiteral("0"), screen,
                        QStringLiteral("-dpi"), QStringLiteral("96"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")},
            QStringList{}, QString{}, logPath, ends[1]);
    } catch (...) {
        close(ends[0]);
        close(ends[1]);
        throw;
    }
    // The parent's copy of the write end must go, or a server that dies early would never show as
    // end of file and the loop would wait out its full time.
    close(ends[1]);
    // The server writes its display number and a line break once it takes clients.
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n')) {
        pollfd p{ends[0], POLLIN, 0};
        // One 20-second limit covers all the reads: after 5 seconds, the next poll waits at most
        // 15.
        const int left = int(20000 - clock.elapsed());
        char chunk[16];
        ssize_t n = 0;
        if (left <= 0 || poll(&p, 1, left) <= 0 || (n = read(ends[0], chunk, sizeof chunk)) <= 0) {
            close(ends[0]);
            // The throw destroys the server member already built, which ends the process.
            throw std::runtime_error("Xvfb did not report a display (see " +
                                     logPath.toStdString() + ")");
        }
        number.append(chunk, n);
    }
    close(ends[0]);
    // A reply of "12" and a line break becomes ":12".
    display_ = u':' + QString::fromLatin1(number.trimmed());
}

} // namespace bench
