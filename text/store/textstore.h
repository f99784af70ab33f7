// The text of an edit area: UTF-16 code units exactly as they were loaded or typed, kept in a
// balanced tree of chunks that also counts line breaks, so that an edit, a line lookup and an
// offset-to-line mapping cost O(log n) and no operation copies the whole text. Chunks hold
// well-formed units as UTF-8, so the text takes about as many bytes as its UTF-8 file.
#pragma once

#include "text/store/chunktree.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>

namespace text {

// A line break is the pair CR LF and nothing else: a lone CR or LF, U+2028, U+2029, U+0085, VT,
// FF and NUL are ordinary text units. A position is a UTF-16 index from 0 to size().
//
// Stores share chunks: a snapshot or an extract holds the text as it was, whatever is done to
// the store it came from later, and may be read on another thread while that store is edited
// on its own. Two threads must not use one store object at once.
class TextStore {
public:
    TextStore() = default;
    explicit TextStore(QStringView text);
    // The store appendUtf8() builds from empty.
    static TextStore fromUtf8(QByteArrayView bytes);
    TextStore(TextStore&&) noexcept = default;
    TextStore& operator=(TextStore&&) noexcept = default;
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    qsizetype size() const noexcept;
    bool isEmpty() const noexcept { return size() == 0; }

    // Lines: the breaks plus one, so an empty text has one empty line.
    qsizetype lineCount() const noexcept;
    // Offset of the line's first unit; 0 <= line < lineCount().
    qsizetype lineStart(qsizetype line) const;
    // Units of the line without its break.
    qsizetype lineLength(qsizetype line) const;
    // The line that holds `pos` (0 <= pos <= size()); a position between a CR and its LF belongs
    // to the line that the pair ends.
    qsizetype lineAt(qsizetype pos) const;
    // Length of the longest line, kept up to date with every edit.
    qsizetype longestLineLength() const noexcept;

    // An O(1) copy that shares every chunk.
    TextStore snapshot() const;
    // [pos, pos + length) as a store of its own, sharing the chunks wholly inside: O(log n)
    // and the chunks at its ends.
    TextStore extract(qsizetype pos, qsizetype length) const;

    QChar at(qsizetype pos) const;
    QString text(qsizetype pos, qsizetype length) const;
    QString text() const;
    // Hands [pos, pos + length) over as consecutive views in order; stops early when `sink`
    // returns false. A view is valid only during the call it is handed to: chunks held as UTF-8
    // are decoded into a buffer that the next view reuses.
    void read(qsizetype pos, qsizetype length, const std::function<bool(QStringView)>& sink) const;
    // Hands the UTF-8 of [pos, pos + length) over in pieces, as a stateless UTF-8 encoder
    // writes those units in one go (a lone surrogate as the encoder replaces it): the bytes of
    // UTF-8 chunks as they are held, without a copy. Each piece is valid only during its call;
    // stops early when `sink` returns false.
    void readUtf8(qsizetype pos, qsizetype length,
                  const std::function<bool(QByteArrayView)>& sink) const;
    // Bytes that readUtf8() hands over for the whole text: O(1).
    qsizetype utf8Size() const noexcept;
    bool equals(QStringView other) const;
    // Compares piece by piece, so that neither text is copied whole.
    bool equals(const TextStore& other) const;

    void insert(qsizetype pos, QStringView units);
    void remove(qsizetype pos, qsizetype length);
    void replace(qsizetype pos, qsizetype length, QStringView units);
    // The units of `units` put in, sharing its chunks where it is large: O(log n) and the chunks
    // at the seams.
    void insert(qsizetype pos, const TextStore& units);
    void replace(qsizetype pos, qsizetype length, const TextStore& units);
    void append(const TextStore& units);
    // Appends at the end; a load builds a new store with it piece by piece.
    void append(QStringView units);
    // Appends the units that `bytes` decode to. The caller vouches that they are valid UTF-8
    // (no surrogate, no overlong or cut sequence) and that every line break in them is already
    // CR LF; the bytes go into chunks as they are, filled to the brim, without UTF-16 between.
    // A piece may end anywhere but inside a sequence; a CR that ends one and the LF that starts
    // the next are one break.
    void appendUtf8(QByteArrayView bytes);
    void clear() noexcept;
    void swap(TextStore& other) noexcept;

    // Bytes held for the text and the tree, for the benchmark and the room a load needs;
    // chunks shared with other stores count in each. O(n / chunk).
    qsizetype memoryUsed() const noexcept;

private:
    explicit TextStore(ChunkTree tree) noexcept : tree_(std::move(tree)) {}
    ChunkTree tree_;
};

} // namespace text
