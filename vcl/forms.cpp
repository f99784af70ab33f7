#include "forms.h"

#include "application.h"
#include "menus.h"
#include "stdctrls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace vcl {

namespace {

// Pixel density of a screen as the platform counts it; never below 96.
int ScreenPixelsPerInch(const QWidget* w)
{
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    return std::max(96, static_cast<int>(std::lround(96.0 * dpr)));
}

} // namespace

class TFormWindow : public QMainWindow {
public:
    explicit TFormWindow(TForm& form) : form_(form) {}

protected:
    void showEvent(QShowEvent* e) override
    {
        if (!e->spontaneous())
            form_.DoShow();
        QMainWindow::showEvent(e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        e->accept();
        form_.DoClose();
    }

private:
    TForm& form_;
};

TForm::TForm(TComponent* AOwner) : TComponent(AOwner), window_(new TFormWindow(*this))
{
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    font_.OnChange = [this](TObject*) {
        window_->setFont(font_.ToQFont(window_->devicePixelRatioF(), QApplication::font()));
        if (client_)
            client_->ParentFontChanged(font_);
    };
}

TForm::~TForm()
{
    // Components first: they may still talk to the window while they go.
    DestroyComponents();
    delete window_;
}

QMainWindow* TForm::Window() const noexcept
{
    return window_;
}

QWidget* TForm::OwnerWindow() const
{
    return window_;
}

QString TForm::Caption() const
{
    return window_->windowTitle();
}

void TForm::SetCaption(const QString& caption)
{
    window_->setWindowTitle(caption);
}

int TForm::ClientWidth() const
{
    return window_->centralWidget() ? window_->centralWidget()->width() : window_->width();
}

int TForm::ClientHeight() const
{
    return window_->centralWidget() ? window_->centralWidget()->height() : window_->height();
}

void TForm::SetClientSize(int width, int height)
{
    designWidth_ = width;
    designHeight_ = height;
    ApplyClientSize();
}

void TForm::ApplyClientSize()
{
    if (designWidth_ <= 0 || designHeight_ <= 0)
        return;
    // Qt lays out in pixels at 96 dpi and scales to the device itself. The menu bar's height is
    // known once the layout has run, so lay out, measure what is not client area, and resize.
    window_->ensurePolished();
    window_->resize(designWidth_, designHeight_);
    if (QLayout* layout = window_->layout())
        layout->activate();
    window_->resize(designWidth_, designHeight_ + window_->height() - ClientHeight());
}

void TForm::SetMenu(TMainMenu* menu)
{
    menu_ = menu;
    if (menu_)
        menu_->AttachTo(*Window());
    ApplyClientSize();
}

void TForm::SetClientControl(TMemo* control)
{
    client_ = control;
    window_->setCentralWidget(control->Widget());
    control->ParentFontChanged(font_);
}

void TForm::Loaded()
{
    // The description gives every size at 96 dpi; the font follows the monitor's density.
    font_.ChangeScale(ScreenPixelsPerInch(window_), 96);
}

void TForm::Show(TWindowState state)
{
    if (!window_->isVisible())
        ApplyClientSize();
    if (state == TWindowState::wsMaximized) {
        window_->showMaximized();
    } else if (state == TWindowState::wsMinimized) {
        window_->setAttribute(Qt::WA_ShowWithoutActivating);
        window_->showMinimized();
        return;
    } else {
        window_->show();
    }
    QWindow* handle = window_->windowHandle();
    if (handle && !screenWatched_) {
        screenWatched_ = true;
        QObject::connect(handle, &QWindow::screenChanged, window_, [this] { ScreenChanged(); });
    }
    // No active control is stored: the focus goes to the first control that takes it.
    if (client_ && !window_->focusWidget())
        client_->SetFocus();
    window_->activateWindow();
}

void TForm::Close()
{
    window_->close();
}

bool TForm::Visible() const
{
    return window_->isVisible();
}

void TForm::DoShow()
{
    if (OnShow)
        Application->Guard([&] { OnShow(this); });
}

void TForm::DoClose()
{
    if (Application->MainForm() == this)
        Application->Terminate();
    else
        window_->hide();
}

void TForm::ScreenChanged()
{
    const int oldPpi = font_.PixelsPerInch();
    const int newPpi = ScreenPixelsPerInch(window_);
    if (newPpi == oldPpi)
        return;
    font_.ChangeScale(newPpi, oldPpi);
    if (client_ && !client_->ParentFont())
        client_->Font().ChangeScale(newPpi, oldPpi);
}

} // namespace vcl
