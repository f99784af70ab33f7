// Bytes in as a script of edits, applied both to the text store and to a plain string; after
// each edit the two must agree on size and line count, and at the end on every answer. The
// script also takes snapshots and extracts, which later edits must leave as they were, and puts
// them back into the text.
#include "text/store/textstore.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// Reads the script; runs out into zeros.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned word() { return byte() | byte() << 8; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Units of the script: a short pattern repeated to a length, so that small inputs still reach
// chunk seams and a deep tree. Patterns without a lone surrogate give chunks held as UTF-8,
// the others chunks held as UTF-16; a pattern may repeat a pair or cut one.
QString Units(Script& script)
{
    static constexpr char16_t Alphabet[] = {u'a',   u'\r',   u'\n',   0,      0xD800, 0xDC00,
                                            0x2029, u' ',    0x0434, 0xD83D, 0xDE00, 0x044F};
    const qsizetype length = script.word() % 9000 + 1;
    QString pattern;
    for (unsigned n = script.byte() % 8 + 1; n > 0; --n)
        pattern += QChar(Alphabet[script.byte() % std::size(Alphabet)]);
    return pattern.repeated(length / pattern.size() + 1).first(length);
}

std::vector<qsizetype> LineStarts(const QString& model)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = model.indexOf(u"\r\n"); i >= 0; i = model.indexOf(u"\r\n", i + 2))
        starts.push_back(i + 2);
    return starts;
}

QByteArray Utf8Of(QStringView units)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return encoder.encode(units);
}

QByteArray ReadUtf8(const text::TextStore& store, qsizetype pos, qsizetype length)
{
    QByteArray bytes;
    store.readUtf8(pos, length, [&](QByteArrayView piece) {
        bytes += piece;
        return true;
    });
    return bytes;
}

void CheckAll(const text::TextStore& store, const QString& model)
{
    Check(store.equals(model) && store.text() == model, "text differs");
    const std::vector<qsizetype> starts = LineStarts(model);
    Check(store.lineCount() == qsizetype(starts.size()), "line count differs");
    qsizetype longest = 0;
    const std::size_t lineStep = starts.size() / 500 + 1;
    for (std::size_t line = 0; line < starts.size(); ++line) {
        const qsizetype end = line + 1 < starts.size() ? starts[line + 1] - 2 : model.size();
        longest = std::max(longest, end - starts[line]);
        if (line % lineStep == 0 || line + 1 == starts.size()) {
            Check(store.lineStart(qsizetype(line)) == starts[line], "line start differs");
            Check(store.lineLength(qsizetype(line)) == end - starts[line], "line length differs");
        }
    }
    Check(store.longestLineLength() == longest, "longest line differs");
    const QByteArray utf8 = Utf8Of(model);
    Check(store.utf8Size() == utf8.size(), "UTF-8 size differs");
    Check(ReadUtf8(store, 0, model.size()) == utf8, "UTF-8 differs");
    for (qsizetype pos = 1; pos + 3 <= model.size(); pos = pos * 3 + 1) {
        const qsizetype length = std::min<qsizetype>(pos, model.size() - pos);
        Check(ReadUtf8(store, pos, length) == Utf8Of(QStringView(model).sliced(pos, length)),
              "UTF-8 of a range differs");
        Check(store.text(pos, length) == model.mid(pos, length), "range differs");
    }
    const qsizetype step = model.size() / 500 + 1;
    for (qsizetype pos = 0; pos <= model.size(); pos += step) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), pos);
        Check(store.lineAt(pos) == qsizetype(after - starts.begin()) - 1, "line at differs");
        Check(pos == model.size() || store.at(pos) == model.at(pos), "unit differs");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Script script(data, size);
    text::TextStore store;
    QString model;
    text::TextStore held;
    QString heldModel;
    while (!script.done()) {
        const unsigned op = script.byte() % 7;
        const qsizetype pos = qsizetype(script.word() * 64 + script.byte()) % (model.size() + 1);
        const qsizetype length = std::min<qsizetype>(script.word(), model.size() - pos);
        if (op == 0 && model.size() < 300'000) {
            const QString units = Units(script);
            store.insert(pos, units);
            model.insert(pos, units);
        } else if (op == 1 && model.size() < 300'000) {
            const QString units = Units(script);
            store.append(units);
            model.append(units);
        } else if (op == 3 && model.size() < 300'000) {
            // What the encoder makes of the units is valid UTF-8, as a load hands it over.
            const QByteArray bytes = Utf8Of(Units(script));
            QStringDecoder decoder(QStringConverter::Utf8,
                                   QStringConverter::Flag::ConvertInitialBom);
            store.appendUtf8(bytes);
            model += decoder.decode(bytes);
        } else if (op == 2) {
            store.remove(pos, length);
            model.remove(pos, length);
        } else if (op == 4) {
            held = store.snapshot();
            heldModel = model;
        } else if (op == 5) {
            held = store.extract(pos, length);
            heldModel = model.mid(pos, length);
        } else if (op == 6 && model.size() < 300'000) {
            store.replace(pos, length, held);
            model.replace(pos, length, heldModel);
        } else {
            const QString units = Units(script);
            store.replace(pos, length, units);
            model.replace(pos, length, units);
        }
        Check(store.size() == model.size(), "size differs");
        Check(store.lineCount() == qsizetype(model.count(u"\r\n")) + 1, "line count differs");
        Check(held.size() == heldModel.size(), "held size differs");
    }
    CheckAll(store, model);
    CheckAll(held, heldModel);
    return 0;
}
