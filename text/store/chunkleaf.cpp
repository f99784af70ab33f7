/*
 * Holds a chunk of text as UTF-8 bytes when it is well-formed and as UTF-16 units otherwise, with
 * utf8_ telling which array is in use. Positions are given in UTF-16 units either way; locate()
 * turns them into byte offsets with the help of marks_. When stats.utf8 equals stats.units each
 * unit is one byte, so positions serve as offsets directly. Edits work on the bytes where they can
 * and otherwise rebuild the chunk through assign(); both ways end by renewing the stats, on which
 * the lookups depend.
 */
#include "text/store/chunktree.h"
#include "text/store/utf8units.h"

#include <cstring>

namespace text {

namespace {

// A unit of the basic plane takes at most three bytes, a pair's two units four.
constexpr qsizetype MaxBytes = 3 * ChunkLeaf::Capacity;

// Elements past n stay uninitialised, and room must be at least n. An empty source may be a null
// pointer, which memcpy must not be given.
template <typename T> std::unique_ptr<T[]> copyOf(const T* from, qsizetype n, qsizetype room)
{
    auto to = std::make_unique_for_overwrite<T[]>(std::size_t(room));
    if (n > 0)
        std::memcpy(to.get(), from, std::size_t(n) * sizeof(T));
    return to;
}

} // namespace

ChunkLeaf::ChunkLeaf(const ChunkLeaf& other)
    : ChunkNode(other), utf8_(other.utf8_), used_(other.used_), room_(other.room_),
      marks_(other.marks_)
{
    if (utf8_)
        bytes_ = copyOf(other.bytes_.get(), used_, room_);
    else
        units_ = copyOf(other.units_.get(), used_, room_);
}

// For a UTF-8 chunk the result lies in scratch, which needs room for n + 2 units, as a pair cut at
// either end is decoded whole.
QStringView ChunkLeaf::view(qsizetype from, qsizetype n, char16_t* scratch) const
{
    if (!utf8_)
        return utf16().sliced(from, n);
    if (stats.utf8 == stats.units) {
        utf8::decode(bytes().sliced(from, n), scratch);
        return {scratch, n};
    }
    // The sequences that hold both ends are decoded whole, so a cut pair gives its half.
    const utf8::Spot first = locate(from);
    const QByteArrayView rest = bytes().sliced(first.byte);
    // When from is a pair's second half, decoding starts one unit early, so one more unit is asked
    // for and the first is skipped in the result.
    const utf8::Spot last = utf8::locate(rest, n + (first.insidePair ? 1 : 0));
    utf8::decode(rest.first(last.byte + (last.insidePair ? 4 : 0)), scratch);
    return {scratch + (first.insidePair ? 1 : 0), n};
}

QString ChunkLeaf::toString() const
{
    if (!utf8_)
        return utf16().toString();
    QString units(stats.units, Qt::Uninitialized);
    utf8::decode(bytes(), reinterpret_cast<char16_t*>(units.data()));
    return units;
}

char16_t ChunkLeaf::unitAt(qsizetype pos) const
{
    if (!utf8_)
        return units_[pos];
    if (stats.utf8 == stats.units)
        return char16_t(uchar(bytes_[pos]));
    const utf8::Spot spot = locate(pos);
    const auto lead = uchar(bytes_[spot.byte]);
    // The lead byte tells the length of the sequence, and a sequence gives two units at most.
    const qsizetype length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char16_t units[2];
    utf8::decode(bytes().sliced(spot.byte, length), units);
    return units[spot.insidePair ? 1 : 0];
}

utf8::Spot ChunkLeaf::locate(qsizetype pos) const
{
    Q_ASSERT(utf8_ && pos <= stats.units);
    if (stats.utf8 == stats.units)
        return {pos, false};
    // The scan starts at the last mark not past pos, so it covers at most MarkStep units.
    const Mark from = marks_[std::size_t(pos / MarkStep)];
    const utf8::Spot spot = utf8::locate(bytes().sliced(from.byte), pos - from.units);
    return {from.byte + spot.byte, spot.insidePair};
}

void ChunkLeaf::bytesChanged()
{
    stats = LineStats::ofUtf8(bytes());
    mark();
}

void ChunkLeaf::mark()
{
    // Marks of an all-ASCII chunk may be stale, which does no harm since locate() returns before
    // reading them.
    if (stats.utf8 == stats.units)
        return;
    // Each mark found from the one before; one before a pair's halves stands at its start.
    for (std::size_t k = 1; k < marks_.size(); ++k) {
        const Mark before = marks_[k - 1];
        const qsizetype target = qsizetype(k) * MarkStep;
        // A target equal to stats.units still gets its mark, because locate() accepts the end as a
        // position. Later marks only repeat the last one.
        if (target > stats.units) {
            marks_[k] = before;
            continue;
        }
        const utf8::Spot spot = utf8::locate(bytes().sliced(before.byte), target - before.units);
        // Inside a pair the byte is where the pair starts, so the unit count steps back by one to
        // match it.
        marks_[k] = {quint16(before.byte + spot.byte), quint16(target - (spot.insidePair ? 1 : 0))};
    }
}

// Gives -1 for both ends when either cuts a pair, since no byte offset stands for that place;
// insert() and remove() then rebuild the chunk.
std::pair<qsizetype, qsizetype> ChunkLeaf::byteRange(qsizetype from, qsizetype to) const
{
    Q_ASSERT(utf8_);
    if (stats.utf8 == stats.units)
        return {from, to};
    const utf8::Spot first = locate(from);
    if (first.insidePair)
        return {-1, -1};
    const utf8::Spot last = utf8::locate(bytes().sliced(first.byte), to - from);
    if (last.insidePair)
        return {-1, -1};
    return {first.byte, first.byte + last.byte};
}

qsizetype ChunkLeaf::memoryUsed() const
{
    return qsizetype(sizeof(ChunkLeaf)) + room_ * (utf8_ ? 1 : qsizetype(sizeof(char16_t)));
}

// Units must not be a view of this chunk's own array, which is freed before the copy is made.
void ChunkLeaf::assign(QStringView units)
{
    Q_ASSERT(units.size() <= Capacity);
    char buffer[MaxBytes];
    bool wellFormed = false;
    const qsizetype n = utf8::encode(units, buffer, &wellFormed) - buffer;
    units_.reset();
    bytes_.reset();
    utf8_ = wellFormed;
    used_ = room_ = wellFormed ? n : units.size();
    if (wellFormed)
        bytes_ = copyOf(buffer, n, n);
    else
        units_ = copyOf(units.utf16(), used_, room_);
    stats = LineStats::of(units, wellFormed ? n : -1);
    if (wellFormed)
        mark();
}

// The bytes are taken as UTF-8 without a check, so the caller has to pass whole, well-formed
// sequences of at most Capacity units.
void ChunkLeaf::assignUtf8(QByteArrayView bytes)
{
    utf8_ = true;
    units_.reset();
    used_ = room_ = bytes.size();
    bytes_ = copyOf(bytes.data(), used_, room_);
    bytesChanged();
    Q_ASSERT(stats.units <= Capacity);
}

// With exactly set, spare room is given back too, so bytes must not be less than used_. Otherwise
// a room of 10 asked for 11 becomes 20.
void ChunkLeaf::reserveBytes(qsizetype bytes, bool exactly)
{
    if (bytes <= room_ && !exactly)
        return;
    // Doubling keeps a run of typing into a small chunk linear.
    const qsizetype room = exactly ? bytes : std::min(MaxBytes, std::max(bytes, 2 * room_));
    if (room != room_) {
        room_ = room;
        bytes_ = copyOf(bytes_.get(), used_, room_);
    }
}

bool ChunkLeaf::insert(qsizetype at, QStringView units)
{
    // The chunk is still unchanged here, so the caller can spread its text and the new units over
    // several chunks.
    if (stats.units + units.size() > Capacity)
        return false;
    // Well-formed units put in between two sequences keep the chunk well-formed.
    const qsizetype gap = utf8_ ? byteRange(at, at).first : -1;
    if (gap >= 0) {
        char buffer[MaxBytes];
        bool wellFormed = false;
        const qsizetype n = utf8::encode(units, buffer, &wellFormed) - buffer;
        if (wellFormed) {
            // A full chunk takes no more units, nor a pair when one short: no room to spare.
            const bool full = stats.units + units.size() >= Capacity - 1;
            reserveBytes(used_ + n, full);
            // The tail moves before the new bytes land on its place: with 5 bytes used, a gap at 2
            // and 3 new bytes, bytes 2 to 4 go to 5 to 7 first.
            std::memmove(bytes_.get() + gap + n, bytes_.get() + gap, std::size_t(used_ - gap));
            std::memcpy(bytes_.get() + gap, buffer, std::size_t(n));
            used_ += n;
            bytesChanged();
            return true;
        }
    }
    // Between a pair's halves, or with a lone surrogate: the result takes the form it needs.
    QString all = toString();
    all.insert(at, units);
    assign(all);
    return true;
}

void ChunkLeaf::remove(qsizetype pos, qsizetype n)
{
    if (utf8_) {
        const auto [from, to] = byteRange(pos, pos + n);
        if (from >= 0) {
            std::memmove(bytes_.get() + from, bytes_.get() + to, std::size_t(used_ - to));
            used_ -= to - from;
            bytesChanged();
            return;
        }
    }
    // Cutting a pair leaves a lone surrogate, and removing one may make the text well-formed
    // again, so assign() chooses the form anew.
    QString all = toString();
    all.remove(pos, n);
    assign(all);
}

} // namespace text
