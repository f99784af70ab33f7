#include "menutext.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace vcl {

namespace {

// Where the access-key marker of a caption stands, or -1: the first "&" that is not part of
// a literal "&&" and has a character after it.
qsizetype AccessMarkerPos(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != u'&')
            continue;
        if (caption.at(i + 1) != u'&')
            return i;
        ++i;
    }
    return -1;
}

// The caption with every lone "&" removed and literal "&&" kept as written.
QString WithoutMarkers(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) != u'&') {
            out += caption.at(i);
        } else if (i + 1 < caption.size() && caption.at(i + 1) == u'&') {
            out += u"&&"_s;
            ++i;
        }
    }
    return out;
}

bool IsAutoCandidate(QChar c)
{
    // ASCII only: toUpper would also turn "ı" and "ſ" into Latin letters.
    return c.unicode() < 0x80 && (c.isDigit() || (c.toUpper() >= u'A' && c.toUpper() <= u'Z'));
}

bool Participates(const std::vector<bool>& participates, qsizetype i)
{
    return i >= 0 && static_cast<std::size_t>(i) < participates.size() &&
           participates[static_cast<std::size_t>(i)];
}

} // namespace

QChar AccessKeyOf(const QString& caption)
{
    const qsizetype pos = AccessMarkerPos(caption);
    return pos < 0 ? QChar() : caption.at(pos + 1).toUpper();
}

QString StripAccessMarkers(const QString& caption)
{
    QString out = WithoutMarkers(caption);
    out.replace(u"&&"_s, u"&"_s);
    return out;
}

QStringList AssignAccessKeys(const QStringList& captions, const std::vector<bool>& participates)
{
    QStringList result = captions;
    QString taken; // upper-case keys held so far
    std::vector<bool> needsKey(static_cast<std::size_t>(captions.size()), false);

    // Keys written by the author come first, the earliest holder of a key keeps it.
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (!Participates(participates, i) || captions.at(i).isEmpty())
            continue;
        const QChar key = AccessKeyOf(captions.at(i));
        if (!key.isNull() && !taken.contains(key)) {
            taken += key;
            continue;
        }
        if (!key.isNull())
            result[i] = WithoutMarkers(captions.at(i));
        needsKey[static_cast<std::size_t>(i)] = true;
    }

    for (qsizetype i = 0; i < result.size(); ++i) {
        if (!needsKey[static_cast<std::size_t>(i)])
            continue;
        QString& caption = result[i];
        for (qsizetype pos = 0; pos < caption.size(); ++pos) {
            const QChar c = caption.at(pos);
            if (c == u'&') {
                ++pos; // the second half of a literal "&&"
                continue;
            }
            if (IsAutoCandidate(c) && !taken.contains(c.toUpper())) {
                taken += c.toUpper();
                caption.insert(pos, u'&');
                break;
            }
        }
    }
    return result;
}

std::vector<int> FirstLetterCandidates(const QStringList& captions,
                                       const std::vector<bool>& participates, QChar typed)
{
    std::vector<int> result;
    const QLocale locale;
    const QString wanted = locale.toUpper(QString(typed));
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (!Participates(participates, i) || !AccessKeyOf(captions.at(i)).isNull())
            continue;
        const QString shown = StripAccessMarkers(captions.at(i));
        if (!shown.isEmpty() && locale.toUpper(shown.left(1)) == wanted)
            result.push_back(static_cast<int>(i));
    }
    return result;
}

std::vector<bool> SeparatorsToHide(const std::vector<bool>& isSeparator,
                                   const std::vector<bool>& visible)
{
    const std::size_t n = isSeparator.size();
    auto shown = [&](std::size_t i) { return i < visible.size() && visible[i]; };
    std::vector<bool> hide(n, false);
    bool itemBefore = false;      // a shown non-separator precedes
    bool separatorBefore = false; // the nearest shown item before is a separator
    for (std::size_t i = 0; i < n; ++i) {
        if (!shown(i))
            continue;
        if (!isSeparator[i]) {
            itemBefore = true;
            separatorBefore = false;
            continue;
        }
        hide[i] = !itemBefore || separatorBefore;
        separatorBefore = true;
    }
    // Trailing: every shown separator after the last shown item.
    for (std::size_t i = n; i-- > 0;) {
        if (!shown(i))
            continue;
        if (!isSeparator[i])
            break;
        hide[i] = true;
    }
    return hide;
}

} // namespace vcl
