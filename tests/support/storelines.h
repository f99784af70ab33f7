// A line list that keeps the store a load hands it and lets a save read a snapshot of it, as the
// text area over the engine does: our part of a load or a save without a text area.
#pragma once

#include "text/store/textstore.h"
#include "vcl/core/strings.h"

#include <QString>
#include <QStringView>

class TStoreLines : public vcl::TStrings {
public:
    TStoreLines() = default;
    explicit TStoreLines(QStringView initial) : store(initial) {}

    text::TextStore store;

    void SetText(QStringView value) { store = text::TextStore(value); }
    QString Text() const override { return store.text(); }
    text::TextStore Snapshot() const override { return store.snapshot(); }

protected:
    void SetTextStore(text::TextStore&& value) override { store = std::move(value); }
};
