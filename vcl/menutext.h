// Menu texts without widgets: access keys of a menu level, selection by first letter and
// separator reduction.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <vector>

namespace vcl {

// Access keys of one menu level. `captions` are the stored captions in display order;
// `participates[i]` is false for separators, hidden items and empty captions (missing entries
// count as false). An access key written into a caption stays unless an earlier item already
// wrote the same one; such an item loses its markers and is treated like one without. Every
// participating item without a key then takes the first character of its caption that is
// among "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ" (ASCII only, compared in upper case) and not yet
// taken, and "&" is written before it. "&&" is a literal ampersand.
QStringList AssignAccessKeys(const QStringList& captions, const std::vector<bool>& participates);

// The access key of a caption in upper case, or a null QChar when it has none.
QChar AccessKeyOf(const QString& caption);

// The caption as shown: access-key markers removed, "&&" shown as "&".
QString StripAccessMarkers(const QString& caption);

// Indices of the participating items without an access key whose shown caption begins with
// `typed`, compared without regard to case by the default locale.
std::vector<int> FirstLetterCandidates(const QStringList& captions,
                                       const std::vector<bool>& participates, QChar typed);

// Separator reduction of one level: true for each visible separator that is to be hidden
// because no visible non-separator stands before it or after it, or because the visible item
// directly before it is a separator. Hidden items are skipped over and are false themselves.
// The result has the size of `isSeparator`; missing `visible` entries count as hidden.
std::vector<bool> SeparatorsToHide(const std::vector<bool>& isSeparator,
                                   const std::vector<bool>& visible);

} // namespace vcl
