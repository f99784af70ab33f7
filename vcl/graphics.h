// Fonts with the platform's height convention: the height is stored, the point size derived.
#pragma once

#include "vcl/core/classes.h"

#include <QFont>
#include <cstdint>

namespace vcl {

class TFont : public TObject {
public:
    const QString& Name() const noexcept { return name_; }
    void SetName(const QString& name);

    // Negative: character height in pixels; positive: cell height; 0: the default height.
    std::int32_t Height() const noexcept { return height_; }
    void SetHeight(std::int32_t height);

    int PixelsPerInch() const noexcept { return pixelsPerInch_; }
    void SetPixelsPerInch(int ppi) noexcept { pixelsPerInch_ = ppi; }

    std::int32_t Size() const noexcept;
    void SetSize(std::int32_t size);

    // Rescales the height for a move from one pixel density to another.
    void ChangeScale(int newPixelsPerInch, int oldPixelsPerInch);
    void Assign(const TFont& other);

    // The Qt font that draws this one on a surface with the given device pixel ratio;
    // `fallback` supplies the default height for a height of 0.
    QFont ToQFont(qreal devicePixelRatio, const QFont& fallback) const;

    TNotifyEvent OnChange;

private:
    void Changed();

    QString name_;
    std::int32_t height_ = 0;
    int pixelsPerInch_ = 96;
};

} // namespace vcl
