/*
 * Shows how far a job has come by polling its token on a timer; the job itself never calls the
 * box. Cancel, Esc and the close button all end in reject(), which passes the request to the token
 * and leaves the box open, so the box's creator has to take it down. The token is held by
 * reference and must outlive the box.
 */
#include "progressbox.h"

#include "application.h"
#include "vcl/core/jobtoken.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vcl {

using namespace Qt::StringLiterals;

namespace {

constexpr int RefreshMs = 100;
constexpr int BarSteps = 1000; // the bar's range is an int, the byte counts are not

} // namespace

TProgressBox::TProgressBox(const QString& fileName, TJobToken& token, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), token_(token),
      bytes_(new QLabel(this)), bar_(new QProgressBar(this)),
      cancel_(new QPushButton(u"Cancel"_s, this))
{
    setWindowTitle(Application ? Application->Title() : QString());
    setWindowModality(Qt::ApplicationModal);
    auto* name = new QLabel(QFileInfo(fileName).fileName(), this);
    name->setTextFormat(Qt::PlainText);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(320);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    connect(cancel_, &QPushButton::clicked, this, &TProgressBox::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(bytes_);
    layout->addWidget(bar_);
    layout->addWidget(buttons);
    // The box keeps to its layout's size hint: the user cannot resize it, and it follows a byte
    // text that gets longer.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    refresh_.setInterval(RefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &TProgressBox::Refresh);
    Refresh();
}

QString TProgressBox::BytesText(qint64 done, qint64 total)
{
    const QLocale c = QLocale::c();
    const QString doneText = c.formattedDataSize(done, 1, QLocale::DataSizeSIFormat);
    if (total < 0)
        return doneText;
    return u"%1 of %2"_s.arg(doneText, c.formattedDataSize(total, 1, QLocale::DataSizeSIFormat));
}

void TProgressBox::reject()
{
    // When Cancel() returns true the button goes grey at once instead of at the next timer tick.
    if (token_.Cancel())
        cancel_->setEnabled(false);
}

void TProgressBox::closeEvent(QCloseEvent* event)
{
    event->ignore();
    reject();
}

void TProgressBox::showEvent(QShowEvent* event)
{
    Refresh();
    refresh_.start();
    QDialog::showEvent(event);
}

void TProgressBox::Refresh()
{
    const qint64 done = token_.Done();
    const qint64 total = token_.Total();
    bytes_->setText(BytesText(done, total));
    if (total < 0) {
        bar_->setRange(0, 0); // busy: no end is known
    } else {
        bar_->setRange(0, BarSteps);
        // A total of 0 shows a full bar and avoids dividing by zero. Otherwise 3 of 8 bytes give 3
        // * 1000 / 8 = 375; the product is a double, so large counts cannot overflow, and min()
        // stops the bar at its end.
        bar_->setValue(total == 0 ? BarSteps
                                  : int(std::min(done, total) * double(BarSteps) / double(total)));
    }
    cancel_->setEnabled(!token_.Committed() && !token_.Cancelled());
}

} // namespace vcl
