// The processes a benchmark starts around itself: a private X server and programs shown in it.
// Each is ended by its process id, and dies with the benchmark if that dies first.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <sys/types.h>

namespace bench {

class TChild {
public:
    // Starts `argv` with exactly the environment `env` ("NAME=value") in the folder `cwd`, its
    // output appended to `logPath`; `keepFd`, when not -1, stays open in it.
    TChild(const QStringList& argv, const QStringList& env, const QString& cwd,
           const QString& logPath, int keepFd = -1);
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    pid_t Pid() const noexcept { return pid_; }
    bool Alive();
    // SIGTERM, then SIGKILL after a grace; always reaped.
    void End();

private:
    pid_t pid_ = -1;
};

// Xvfb on a display number it picks itself, one screen of `screen` (e.g. "1600x1200x24") at 96
// pixels per inch.
class TPrivateX {
public:
    TPrivateX(const QString& logPath, const QString& screen);
    const QString& Display() const noexcept { return display_; }

private:
    std::unique_ptr<TChild> server_;
    QString display_;
};

} // namespace bench
