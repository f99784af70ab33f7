// Scroll bars copied from pictures of the theme's own drawing. The theme's style paints a bar
// with gradients and lines along its whole length, which Qt's raster engine hands out to pool
// threads: waking them cost a key that moved a bar as much as the text it changed, and far more
// on a busy machine. What a bar looks like depends only on its parts' rectangles and its state,
// which a key seldom changes; a bar drawn once is then one copy of pixels.
#pragma once

#include <QImage>
#include <QPalette>
#include <QProxyStyle>
#include <QRect>
#include <QStyleOptionSlider>
#include <vector>

namespace vcl {

class TBarStyle : public QProxyStyle {
public:
    // Draws everything as `base` does, which it takes over.
    explicit TBarStyle(QStyle* base);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

private:
    // All that the base style's picture of a bar is made from.
    struct TKey {
        QSize size;
        int state = 0;
        int subControls = 0;
        int activeSubControls = 0;
        int direction = 0;
        int orientation = 0;
        bool atMinimum = false;
        bool atMaximum = false;
        QRect slider;
        QRect subLine;
        QRect addLine;
        QRect groove;
        qint64 palette = 0;
        bool operator==(const TKey&) const = default;
    };
    struct TPicture {
        TKey key;
        QImage image; // null: the base style half covers pixels, so it draws each time
    };

    TKey KeyOf(const QStyleOptionSlider& bar, const QWidget* widget) const;
    // The base style's drawing of `bar` on `image`, with `like`'s pen, brush and font to start.
    void Paint(QImage& image, const QStyleOptionSlider& bar, const QPainter* like,
               const QWidget* widget) const;
    const TPicture& Picture(const QStyleOptionSlider& bar, const QPainter* like,
                            const QWidget* widget) const;

    // The latest pictures, newest first: a window's two bars and their grooves in a few states.
    mutable std::vector<TPicture> pictures_;
};

} // namespace vcl
