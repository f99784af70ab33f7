#include "dialogs.h"

#include "themes.h"

#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

namespace vcl {

using namespace Qt::StringLiterals;

namespace {

// Centred horizontally on the owner's monitor, one third of the spare height above. Done when
// the dialog is shown: only then has its layout settled its size.
class TDialogPlacer : public QObject {
public:
    TDialogPlacer(QWidget& dialog, const QWidget* owner) : QObject(&dialog), owner_(owner)
    {
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            Place(*static_cast<QWidget*>(watched));
        return false;
    }

private:
    void Place(QWidget& dialog) const
    {
        const QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const QSize size = dialog.frameGeometry().size();
        dialog.move(area.left() + qMax(0, area.width() - size.width()) / 2,
                    area.top() + qMax(0, area.height() - size.height()) / 3);
    }

    const QWidget* owner_;
};

} // namespace

QStringList NameFiltersFromFilter(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        result << parts.at(i) + u" ("_s + patterns.join(u' ') + u')';
    }
    return result;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

void TOpenDialog::Setup(QFileDialog& dialog, bool themed) const
{
    const bool save = IsSaveDialog();
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile: a typed name of a missing file is handed back; the load reports it.
    dialog.setFileMode(QFileDialog::AnyFile);
    QFileDialog::Options options =
        QFileDialog::DontConfirmOverwrite | QFileDialog::HideNameFilterDetails;
    if (themed)
        options |= QFileDialog::DontUseNativeDialog;
    dialog.setOptions(options);
    dialog.setDefaultSuffix(QString());
    dialog.setSizeGripEnabled(true);
    const QStringList filters = NameFiltersFromFilter(filter_);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
    }
    if (!fileName_.isEmpty()) {
        dialog.selectFile(fileName_);
        // Qt's own dialog shows only the name within its folder; the box holds the whole path.
        if (auto* nameBox = themed ? dialog.findChild<QLineEdit*>(u"fileNameEdit"_s) : nullptr)
            nameBox->setText(fileName_);
    }
}

bool TOpenDialog::Execute()
{
    QWidget* owner = OwnerWindow();
    // Qt's own dialog while a theme is active, so that the theme draws it too.
    const bool themed = TStyleManager::IsCustomStyleActive();
    QFileDialog dialog(owner);
    Setup(dialog, themed);
    if (themed)
        new TDialogPlacer(dialog, owner); // owned by the dialog
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName_ = chosen.first();
    return true;
}

} // namespace vcl
