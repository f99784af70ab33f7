// Top-level windows: a form owns its components and lays out its one client control.
#pragma once

#include "graphics.h"
#include "vcl/core/classes.h"

class QMainWindow;

namespace vcl {

class TMainMenu;
class TMemo;
class TFormWindow;

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

class TForm : public TComponent {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    QString Caption() const;
    void SetCaption(const QString& caption);

    // Sizes of the client area (below the menu bar) in pixels at 96 dpi; scaled to the screen.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);

    TFont& Font() noexcept { return font_; }
    int PixelsPerInch() const noexcept { return font_.PixelsPerInch(); }

    TMainMenu* Menu() const noexcept { return menu_; }
    void SetMenu(TMainMenu* menu);
    // The control that fills the client area.
    void SetClientControl(TMemo* control);

    // Called once the stored settings are read: scales them to the monitor's pixel density.
    void Loaded();
    void Show(TWindowState state = TWindowState::wsNormal);
    // Closes the window; the application ends when it is the main form.
    void Close();
    bool Visible() const;

    TNotifyEvent OnShow;

    QWidget* OwnerWindow() const override;
    QMainWindow* Window() const noexcept;

private:
    friend class TFormWindow;
    void DoShow();
    void DoClose();
    void ScreenChanged();
    void ApplyClientSize();

    TFormWindow* window_;
    TFont font_;
    TMainMenu* menu_ = nullptr;
    TMemo* client_ = nullptr;
    int designWidth_ = 0;
    int designHeight_ = 0;
    bool screenWatched_ = false;
};

} // namespace vcl
