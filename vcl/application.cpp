#include "application.h"

#include "forms.h"
#include "launch.h"
#include "messagebox.h"
#include "translations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace vcl {

using namespace Qt::StringLiterals;

TApplication* Application = nullptr;

namespace {

// The message of whatever failure is being handled, as one of ours.
template <class Show> void DispatchCurrent(Show&& show)
{
    try {
        throw;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        show(e);
    } catch (const std::bad_alloc&) {
        show(Exception(u"Out of memory"_s));
    } catch (const std::exception& e) {
        show(Exception(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        show(Exception(u"Unknown failure"_s));
    }
}

QtMessageHandler previousHandler = nullptr;

void ExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg && previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::_Exit(1); // Qt is half built: no destructor may run
}

// argv[0], or a name of the program's own when the launcher passed none.
char* ProgramName(int argc, char** argv)
{
    static char fallback[] = "Scrivlet";
    return argc > 0 && argv[0] ? argv[0] : fallback;
}

} // namespace

TStartupFatalGuard::TStartupFatalGuard()
{
    previousHandler = qInstallMessageHandler(ExitOnFatal);
}

TStartupFatalGuard::~TStartupFatalGuard()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event)
{
    // Last resort only: commands are guarded where they start. A failure unwinding through Qt's
    // frames skips their clean-up, so this must never be the usual road.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (Application)
            Application->HandleException(Application);
        return false;
    }
}

TApplication::TApplication(int& argc, char** argv)
    : TComponent(nullptr), qtArgv_{ProgramName(argc, argv), nullptr}, startGuard_(std::in_place),
      qt_(qtArgc_, qtArgv_), exeName_(StartedExePath(QFile::decodeName(qtArgv_[0])))
{
    startGuard_.reset();
    if (exeName_.isEmpty())
        exeName_ = QCoreApplication::applicationFilePath();
    title_ = TitleFromExeName(exeName_);
    Application = this;
    // The program keeps no settings between runs; Qt's file dialog would store its history in a
    // settings file of its own, so its user scope is pointed where no file can be made.
    launch::KeepNoUserSettings();
    QGuiApplication::setWindowIcon(QIcon(u":/scrivlet/MAINICON.png"_s));
    QGuiApplication::setDesktopFileName(u"org.scrivlet.Scrivlet"_s);
    InstallQtTranslations(QLocale::system());
}

TApplication::~TApplication()
{
    // The forms go while Qt is still there.
    DestroyComponents();
    Application = nullptr;
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    mainForm_->Show(launch::RequestedWindowState());
    if (!terminated_)
        QApplication::exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::exit(0);
}

void TApplication::HandleException(TObject*)
{
    // End a drag or an open menu first, so the box gets the input.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    DispatchCurrent([this](const Exception& e) { ShowException(e); });
}

QWidget* TApplication::BoxOwner() const
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return mainForm_ ? mainForm_->Window() : nullptr;
}

void TApplication::ShowException(const Exception& E)
{
    QPointer<QWidget> focus = QApplication::focusWidget();
    TMessageBox box(QMessageBox::Critical, title_, ErrorBoxText(E), QMessageBox::Ok, BoxOwner());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (focus) {
        focus->activateWindow();
        focus->setFocus(Qt::OtherFocusReason);
    }
}

QString StartedExePath(const QString& argv0)
{
    if (argv0.isEmpty())
        return QString();
    if (!QDir::fromNativeSeparators(argv0).contains(u'/')) // a shell found it in PATH
        return QStandardPaths::findExecutable(argv0);
    const QFileInfo file(argv0);
    return file.isFile() ? file.absoluteFilePath() : QString();
}

QString TitleFromExeName(const QString& exePath)
{
    const qsizetype slash = std::max(exePath.lastIndexOf(u'/'), exePath.lastIndexOf(u'\\'));
    QString name = exePath.mid(slash + 1);
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ErrorBoxText(const Exception& E)
{
    QString text = E.Message();
    for (const Exception* inner = E.InnerException(); inner; inner = inner->InnerException()) {
        if (!text.isEmpty())
            text += u"\r\n"_s;
        text += inner->Message();
    }
    if (E.InnerException() && !E.BaseException().Message().isEmpty())
        text = E.BaseException().Message();
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
}

QString FatalBoxText(const char* className, const QString& moduleName, const QString& message)
{
    // Any stable address will do; derive it from the failure's kind so it repeats run to run.
    const QString kind = QString::fromLatin1(className);
    const quint32 address = 0x00400000u | (static_cast<quint32>(qHash(kind, 0)) & 0x000FFFF0u);
    const QString dot = (!message.isEmpty() && !message.endsWith(u'.')) ? u"."_s : QString();
    return u"Exception %1 in module %2 at %3.\r\n%4%5\r\n"_s.arg(
        kind, moduleName, u"%1"_s.arg(qulonglong{address}, 8, 16, QChar(u'0')).toUpper(), message,
        dot);
}

int RunEntry(void (*entry)()) noexcept
{
    int exitCode = 0;
    try {
        entry();
    } catch (...) {
        exitCode = 1;
        const QString module =
            Application ? QFileInfo(Application->ExeName()).fileName() : QString();
        const auto showFatal = [&](const Exception& e) {
            TMessageBox box(QMessageBox::Critical, u"Application Error"_s,
                            FatalBoxText(e.ClassName(), module, e.Message()), QMessageBox::Ok);
            box.setWindowModality(Qt::ApplicationModal);
            box.exec();
        };
        try {
            DispatchCurrent(showFatal);
        } catch (...) {
        }
    }
    return exitCode;
}

} // namespace vcl
