// The file dialogs: pick a file to open or a name to save under.
#pragma once

#include "vcl/core/classes.h"

#include <QString>
#include <QStringList>

class QFileDialog;

namespace vcl {

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);

    // Shows the dialog modal to the owner's window. True when a file was chosen; FileName then
    // holds its full path. False when cancelled; nothing changes then.
    bool Execute();

    // The last path chosen; it also fills the name box when the dialog opens.
    const QString& FileName() const noexcept { return fileName_; }
    void SetFileName(const QString& value) { fileName_ = value; }

    // "description|pattern;pattern|description|pattern"; empty lists every file.
    const QString& Filter() const noexcept { return filter_; }
    void SetFilter(const QString& value) { filter_ = value; }

protected:
    virtual bool IsSaveDialog() const noexcept { return false; }

private:
    void Setup(QFileDialog& dialog, bool themed) const;

    QString fileName_;
    QString filter_;
};

// The same dialog in save mode: no overwrite question, no suffix added to a typed name.
class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;

protected:
    bool IsSaveDialog() const noexcept override { return true; }
};

// The Qt name filters for a filter in "description|patterns" pairs.
QStringList NameFiltersFromFilter(const QString& filter);

} // namespace vcl
