// A line list that keeps the store a load hands it and lets a save read it in pieces, as the
// text area over the engine does: our part of a load or a save without a text area.
#pragma once

#include "text/store/textstore.h"
#include "vcl/core/strings.h"

namespace bench {

class TStoreLines : public vcl::TStrings {
public:
    text::TextStore store;
    QString Text() const override { return store.text(); }
    void ReadText(const std::function<void(QStringView)>& sink) const override
    {
        store.read(0, store.size(), [&](QStringView piece) {
            sink(piece);
            return true;
        });
    }

protected:
    void SetTextStore(text::TextStore&& value) override { store = std::move(value); }
};

} // namespace bench
