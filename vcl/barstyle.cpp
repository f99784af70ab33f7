#include "barstyle.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

namespace vcl {

namespace {

constexpr std::size_t kPictures = 8;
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
                          painter->device()->devicePixelRatio() == 1 &&
                          painter->opacity() == 1 &&
                          painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
                          !proxy()->styleHint(SH_ScrollBar_Transient, option, widget);
    if (!copyable) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const TKey key{bar->rect.size(),
                   int(bar->state),
                   int(bar->subControls),
                   int(bar->activeSubControls),
                   int(bar->direction),
                   int(bar->orientation),
                   bar->sliderPosition <= bar->minimum,
                   bar->sliderPosition >= bar->maximum,
                   proxy()->subControlRect(control, bar, SC_ScrollBarSlider, widget),
                   proxy()->subControlRect(control, bar, SC_ScrollBarSubLine, widget),
                   proxy()->subControlRect(control, bar, SC_ScrollBarAddLine, widget),
                   proxy()->subControlRect(control, bar, SC_ScrollBarGroove, widget),
                   bar->palette.cacheKey()};
    const TPicture& picture = Picture(key, option, painter, widget);
    if (picture.image.isNull())
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    else
        for (int y = 0; y < picture.image.height(); y += kBandRows)
            painter->drawImage(bar->rect.topLeft() + QPoint(0, y), picture.image,
                               QRect(0, y, picture.image.width(), kBandRows));
}

const TBarStyle::TPicture& TBarStyle::Picture(const TKey& key, const QStyleOptionComplex* option,
                                              const QPainter* painter,
                                              const QWidget* widget) const
{
    const auto found = std::find_if(pictures_.begin(), pictures_.end(),
                                    [&](const TPicture& p) { return p.key == key; });
    if (found != pictures_.end()) {
        std::rotate(pictures_.begin(), found, found + 1);
        return pictures_.front();
    }
    QImage image(key.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // The state a widget's painter starts with, which a style may draw with unset.
        p.setFont(painter->font());
        p.setPen(painter->pen());
        p.setBrush(painter->brush());
        p.setBackground(painter->background());
        p.setLayoutDirection(painter->layoutDirection());
        p.setRenderHints(painter->renderHints());
        p.translate(-option->rect.topLeft());
        QProxyStyle::drawComplexControl(CC_ScrollBar, option, &p, widget);
    }
    if (!CoveredOrClear(image))
        image = QImage();
    if (pictures_.size() == kPictures)
        pictures_.pop_back();
    pictures_.insert(pictures_.begin(), TPicture{key, std::move(image)});
    return pictures_.front();
}

} // namespace vcl
