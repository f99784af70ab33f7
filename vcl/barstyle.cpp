#include "barstyle.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

namespace vcl {

namespace {

constexpr std::size_t kPictures = 12;
// Qt's raster engine shares out a copy of more rows than about this many among its pool threads
// when the clip is more than one rectangle, as a paint event's often is.
constexpr int kBandRows = 64;

// Whether each pixel was covered or left alone: such a picture laid over anything gives the
// same pixels as drawing there, where half-covered ones might differ in their last bit.
bool CoveredOrClear(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (std::any_of(line, line + image.width(),
                        [](QRgb p) { return qAlpha(p) != 255 && qAlpha(p) != 0; }))
            return false;
    }
    return true;
}

} // namespace

TBarStyle::TBarStyle(QStyle* base) : QProxyStyle(base) {}

void TBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // A copy is the same pixels only where the picture lands one to one on the device's, over
    // what a plain drawing would have blended with in the same way.
    const bool copyable = control == CC_ScrollBar && bar && !bar->rect.isEmpty() &&
                          painter->deviceTransform().type() <= QTransform::TxTranslate &&
                          painter->device()->devicePixelRatio() == 1 && painter->opacity() == 1 &&
                          painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
                          !proxy()->styleHint(SH_ScrollBar_Transient, option, widget);
    if (!copyable) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const TPicture& picture = Picture(*bar, painter, widget);
    if (picture.image.isNull())
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    else
        for (int y = 0; y < picture.image.height(); y += kBandRows)
            painter->drawImage(bar->rect.topLeft() + QPoint(0, y), picture.image,
                               QRect(0, y, picture.image.width(),
                                     std::min(kBandRows, picture.image.height() - y)));
}

TBarStyle::TKey TBarStyle::KeyOf(const QStyleOptionSlider& bar, const QWidget* widget) const
{
    TKey key{bar.rect.size(),
             int(bar.state),
             int(bar.subControls),
             int(bar.activeSubControls),
             int(bar.direction),
             int(bar.orientation),
             false,
             false,
             {},
             {},
             {},
             proxy()->subControlRect(CC_ScrollBar, &bar, SC_ScrollBarGroove, widget),
             bar.palette.cacheKey()};
    if (bar.subControls != SC_ScrollBarGroove) {
        key.atMinimum = bar.sliderPosition <= bar.minimum;
        key.atMaximum = bar.sliderPosition >= bar.maximum;
        key.slider = proxy()->subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
        key.subLine = proxy()->subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSubLine, widget);
        key.addLine = proxy()->subControlRect(CC_ScrollBar, &bar, SC_ScrollBarAddLine, widget);
    }
    return key;
}

void TBarStyle::Paint(QImage& image, const QStyleOptionSlider& bar, const QPainter* like,
                      const QWidget* widget) const
{
    QPainter p(&image);
    // The state a widget's painter starts with, which a style may draw with unset.
    p.setFont(like->font());
    p.setPen(like->pen());
    p.setBrush(like->brush());
    p.setBackground(like->background());
    p.setLayoutDirection(like->layoutDirection());
    p.setRenderHints(like->renderHints());
    p.translate(-bar.rect.topLeft());
    QProxyStyle::drawComplexControl(CC_ScrollBar, &bar, &p, widget);
}

const TBarStyle::TPicture& TBarStyle::Picture(const QStyleOptionSlider& bar, const QPainter* like,
                                              const QWidget* widget) const
{
    const TKey key = KeyOf(bar, widget);
    const auto found = std::find_if(pictures_.begin(), pictures_.end(),
                                    [&](const TPicture& p) { return p.key == key; });
    if (found != pictures_.end()) {
        std::rotate(pictures_.begin(), found, found + 1);
        return pictures_.front();
    }
    // The groove is most of a bar's cost and does not move with the handle: it is drawn once for
    // its size and state, and the handle and arrows go over a copy of it, as the style draws them
    // over the groove it has just drawn.
    QImage image;
    if ((bar.subControls & SC_ScrollBarGroove) && bar.subControls != SC_ScrollBarGroove) {
        QStyleOptionSlider groove = bar;
        groove.subControls = SC_ScrollBarGroove;
        image = Picture(groove, like, widget).image;
    }
    QStyleOptionSlider rest = bar;
    if (image.isNull()) {
        image = QImage(key.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    } else {
        rest.subControls &= ~SC_ScrollBarGroove;
    }
    Paint(image, rest, like, widget);
    if (!CoveredOrClear(image))
        image = QImage();
    if (pictures_.size() == kPictures)
        pictures_.pop_back();
    pictures_.insert(pictures_.begin(), TPicture{key, std::move(image)});
    return pictures_.front();
}

} // namespace vcl
