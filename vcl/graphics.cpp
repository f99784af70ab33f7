/*
 * Keeps a font as a pixel height plus a density and derives the point size from the two. Setters
 * that find a new value store it first and then call Changed, so an OnChange handler reads the new
 * state. ToQFont works out a Qt pixel size for one surface without altering the stored font.
 */
#include "graphics.h"

#include "vcl/core/sysutils.h"

#include <QFontMetrics>
#include <QStringList>
#include <cmath>
#include <cstdlib>

namespace vcl {

namespace {

// Wrapping negation: the derived size of an extreme height wraps like the platform's unchecked
// arithmetic instead of being undefined.
std::int32_t Negate(std::int32_t v) noexcept
{
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(v));
}

} // namespace

void TFont::SetName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    Changed();
}

void TFont::SetHeight(std::int32_t height)
{
    if (height == height_)
        return;
    height_ = height;
    Changed();
}

std::int32_t TFont::Size() const noexcept
{
    return Negate(MulDiv(height_, 72, pixelsPerInch_));
}

void TFont::SetSize(std::int32_t size)
{
    // Compared with the derived size, so asking for the current size keeps the exact height. A new
    // size of 12 at 96 dpi is stored as height -16.
    if (size == Size())
        return;
    SetHeight(Negate(MulDiv(size, pixelsPerInch_, 72)));
}

void TFont::ChangeScale(int newPixelsPerInch, int oldPixelsPerInch)
{
    if (newPixelsPerInch == oldPixelsPerInch)
        return;
    // Stored even if the height then stays the same, as 0 does. From 96 to 144 a height of -16
    // becomes -24, still 12 points.
    pixelsPerInch_ = newPixelsPerInch;
    const std::int32_t h = MulDiv(height_, newPixelsPerInch, oldPixelsPerInch);
    if (h != height_) {
        height_ = h;
        Changed();
    }
}

void TFont::Assign(const TFont& other)
{
    name_ = other.name_;
    height_ = other.height_;
    pixelsPerInch_ = other.pixelsPerInch_;
    Changed();
}

QFont TFont::ToQFont(qreal devicePixelRatio, const QFont& fallback) const
{
    QFont font(fallback);
    font.setFamilies(QStringList{name_});
    if (height_ == 0)
        return font;
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    if (height_ < 0) {
        const double px = std::abs(static_cast<double>(height_)) / dpr;
        // Height -16 at ratio 1.5 gives 11 pixels. The floor of 1 is needed because Qt takes only
        // pixel sizes above 0.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::min(px, 1e6)))));
        return font;
    }
    // A positive height is a cell height: take the pixel size whose ascent + descent is
    // closest to it.
    const double cell = std::min(static_cast<double>(height_), 1e6) / dpr;
    int best = 1;
    double bestDiff = HUGE_VAL;
    for (int px = 1; px <= static_cast<int>(cell) + 1; ++px) {
        font.setPixelSize(px);
        const QFontMetricsF fm(font);
        const double diff = std::abs(fm.ascent() + fm.descent() - cell);
        // A tie keeps the smaller size. The search stops at a size that is no better and already
        // taller than the cell.
        if (diff < bestDiff) {
            bestDiff = diff;
            best = px;
        } else if (fm.ascent() + fm.descent() > cell) {
            break;
        }
    }
    font.setPixelSize(best);
    return font;
}

void TFont::Changed()
{
    if (OnChange)
        OnChange(this);
}

} // namespace vcl
