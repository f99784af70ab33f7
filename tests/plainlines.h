// A line list over a plain string, for tests of loading and saving without a text area.
#pragma once

#include "text/store/textstore.h"
#include "vcl/core/strings.h"

#include <QString>

class TPlainLines : public vcl::TStrings {
public:
    TPlainLines() = default;
    explicit TPlainLines(QString initial) : text(std::move(initial)) {}

    QString text;
    QString Text() const override { return text; }

protected:
    void SetTextStore(text::TextStore&& store) override { text = store.text(); }
};
