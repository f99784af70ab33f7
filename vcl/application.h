// The application object: title, main form, message loop and the one place failures are shown.
#pragma once

#include "vcl/core/classes.h"
#include "vcl/core/sysutils.h"

#include <QApplication>
#include <optional>
#include <type_traits>
#include <utility>

namespace vcl {

class TForm;

// Catches what an event handler lets through, so nothing escapes into Qt's event loop.
class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// While it lives, a fatal report (Qt's, when no platform can be started) is written to standard
// error and ends the process with exit code 1 instead of an abort.
class TStartupFatalGuard {
public:
    TStartupFatalGuard();
    ~TStartupFatalGuard();
    TStartupFatalGuard(const TStartupFatalGuard&) = delete;
    TStartupFatalGuard& operator=(const TStartupFatalGuard&) = delete;
};

class TApplication : public TComponent {
public:
    // Qt is handed the program name alone: the program reads nothing from its command line.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Kept for the entry's order; Linux has no COM to initialise.
    void Initialize() {}
    bool MainFormOnTaskBar() const noexcept { return mainFormOnTaskBar_; }
    // No hidden application window exists here, so there is nothing to move off the taskbar.
    void SetMainFormOnTaskBar(bool value) noexcept { mainFormOnTaskBar_ = value; }

    template <class TFormClass> void CreateForm(TFormClass*& reference)
    {
        static_assert(std::is_base_of_v<TForm, TFormClass>);
        reference = new TFormClass(this);
        if (!mainForm_)
            mainForm_ = reference;
    }
    TForm* MainForm() const noexcept { return mainForm_; }
    // The window a box of ours sits over: the active one, else the main form's.
    QWidget* BoxOwner() const;

    // Shows the main form and runs the message loop until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const noexcept { return terminated_; }

    const QString& Title() const noexcept { return title_; }
    const QString& ExeName() const noexcept { return exeName_; }
    const QString& Hint() const noexcept { return hint_; }
    void SetHint(const QString& hint) { hint_ = hint; }

    // Shows the failure being handled unless it is silent. Call only inside a catch block.
    void HandleException(TObject* Sender);
    void ShowException(const Exception& E);

    // Runs a command; a failure it raises is shown and goes no further.
    template <class F> void Guard(F&& command) noexcept
    {
        try {
            std::forward<F>(command)();
        } catch (...) {
            HandleException(this);
        }
    }

private:
    int qtArgc_ = 1;
    char* qtArgv_[2];
    std::optional<TStartupFatalGuard> startGuard_;
    TGuardedApplication qt_;
    QString exeName_;
    QString title_;
    QString hint_;
    TForm* mainForm_ = nullptr;
    bool mainFormOnTaskBar_ = false;
    bool terminated_ = false;
};

extern TApplication* Application;

// The executable as it was started by `argv0`: a name with a folder as it stands (made absolute,
// links not followed), a bare name searched in PATH; empty when no such file is found.
QString StartedExePath(const QString& argv0);
// The title from the executable's path: the file name up to its first ".", every character
// after the first lower-cased.
QString TitleFromExeName(const QString& exePath);
// The text of the application-wide error box for a failure.
QString ErrorBoxText(const Exception& E);
// The text of the fatal start-up box.
QString FatalBoxText(const char* className, const QString& moduleName, const QString& message);

// Runs the entry's block; a failure that leaves it shows the fatal start-up box. Returns the
// process exit code: 0 after a normal end, 1 after a failed start.
int RunEntry(void (*entry)()) noexcept;

} // namespace vcl
