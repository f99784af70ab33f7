// The box a long load or save shows over the main window: the file's name, the bytes done, a
// progress bar and Cancel, kept current from the job's token.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vcl {

class TJobToken;

class TProgressBox : public QDialog {
public:
    TProgressBox(const QString& fileName, TJobToken& token, QWidget* owner);

    QPushButton* CancelButton() const noexcept { return cancel_; }
    // "3.5 MB of 10 MB"; just the bytes done while the total is unknown.
    static QString BytesText(qint64 done, qint64 total);

    // Esc, the close button and Cancel ask the job to stop; the box goes when the job ends.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Refresh();

    TJobToken& token_;
    QLabel* bytes_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QTimer refresh_;
};

} // namespace vcl
