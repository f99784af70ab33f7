// A line list that keeps the store a load hands it and lets a save read a snapshot of it, as the
// text area over the engine does: our part of a load or a save without a text area.
#pragma once

#include "text/store/textstore.h"
#include "vcl/strings.h"

namespace bench {

class TStoreLines : public vcl::TStrings {
public:
    text::TextStore store;
    QString Text() const override { return store.text(); }
    text::TextStore Snapshot() const override { return store.snapshot(); }

protected:
    void SetTextStore(text::TextStore&& value) override { store = std::move(value); }
};

} // namespace bench
