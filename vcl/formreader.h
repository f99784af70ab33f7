// Builds a form and its components from a stored form description (JSON): every setting that
// differs from the defaults, the components in creation order, and handler names.
#pragma once

#include "vcl/core/classes.h"

#include <QString>
#include <map>

namespace vcl {

class TForm;

using TEventTable = std::map<QString, TNotifyEvent>;

// Reads the description at `path` (a file or a Qt resource) into `form`. Handler names are
// looked up in `events`. Raises EReadError for a description it cannot read.
void ReadComponentResource(TForm& form, const QString& path, const TEventTable& events);

} // namespace vcl
