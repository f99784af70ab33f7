/*
 * Unpacks a theme container, a signature followed by one zlib stream, into either its header or a
 * complete theme. ReadHeader and Decode each put an Inflater over the bytes after the signature
 * and a ContentReader over that; a read moves the position forward and inflates only what is still
 * lacking. The fields carry no tags, so the order of the reads is the format. Failures stick in
 * both helpers, and a caller gets an empty optional, not a partial theme.
 */
#include "styledata.h"

#include <QMetaEnum>
#include <QStringDecoder>
#include <limits>
#include <zlib.h>

namespace vcl {

namespace {

// Both texts that HasSignature accepts have this length, so Stream can cut it off without knowing
// which one matched.
constexpr qsizetype kSignatureSize = 13;
// Far above any real theme; a stream that inflates beyond it is treated as damaged.
constexpr qsizetype kMaxContent = 4 * 1024 * 1024;

// Inflates a zlib stream on demand, so that the header costs only the bytes it spans.
class Inflater {
public:
    explicit Inflater(QByteArrayView input)
    {
        // zlib declares next_in without const but only reads through it. The bytes are borrowed,
        // so the container must outlive this object.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        // avail_in was narrowed to uInt above, so an input too long for it is refused here before
        // zlib starts.
        ok_ = input.size() <= std::numeric_limits<uInt>::max() && inflateInit(&stream_) == Z_OK;
        // Kept apart from ok_, which a later error clears while inflateEnd is still due.
        initialised_ = ok_;
    }
    ~Inflater()
    {
        if (initialised_)
            inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates until at least `size` bytes are out; false when the stream ends first or is bad.
    bool Need(qsizetype size)
    {
        // One step may yield less than it was asked for, hence the loop.
        while (ok_ && out_.size() < size && !ended_)
            Step(size - out_.size());
        return ok_ && out_.size() >= size;
    }

    // Inflates the rest; true when the stream ends properly with no bytes after it.
    bool Finish()
    {
        while (ok_ && !ended_)
            Step(16 * 1024);
        // Bytes behind the end of the stream are left in avail_in and make this false.
        return ok_ && stream_.avail_in == 0;
    }

    const QByteArray& Out() const noexcept { return out_; }

private:
    void Step(qsizetype chunk)
    {
        // Tested before the buffer grows, so a damaged length cannot cause a huge allocation.
        if (out_.size() + chunk > kMaxContent) {
            ok_ = false;
            return;
        }
        const qsizetype before = out_.size();
        out_.resize(before + chunk);
        // Taken after the resize, which may have moved the buffer.
        stream_.next_out = reinterpret_cast<Bytef*>(out_.data() + before);
        stream_.avail_out = static_cast<uInt>(chunk);
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        // Drops the part zlib left unfilled: a chunk of 16384 with avail_out at 1000 adds 15384
        // bytes.
        out_.resize(out_.size() - stream_.avail_out);
        if (rc == Z_STREAM_END)
            ended_ = true;
        else if (rc != Z_OK)
            ok_ = false; // damaged, or input ran out before the end (Z_BUF_ERROR)
    }

    z_stream stream_{};
    bool ok_ = false;
    bool initialised_ = false;
    bool ended_ = false;
    QByteArray out_;
};

// Bounds-checked little-endian reads from the inflated content; any overrun sets a failure
// that the caller tests once at the end.
class ContentReader {
public:
    explicit ContentReader(Inflater& source) : source_(source) {}

    bool Ok() const noexcept { return ok_; }
    qsizetype Position() const noexcept { return pos_; }

    quint32 UInt(int bytes)
    {
        if (!Take(bytes))
            return 0;
        quint32 value = 0;
        // Take has already moved pos_ past the field, so it starts at pos_ - bytes. The highest
        // byte goes in first: 34 12 gives 0x12, then 0x1234.
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | static_cast<quint8>(source_.Out().at(pos_ - bytes + i));
        return value;
    }

    QString Text(int lengthBytes)
    {
        const quint32 length = UInt(lengthBytes);
        // The length is checked while unsigned, before the cast. A length of zero is valid and
        // gives an empty text.
        if (!ok_ || length > static_cast<quint32>(kMaxContent) ||
            !Take(static_cast<qsizetype>(length)))
            return {};
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(QByteArrayView(source_.Out()).sliced(pos_ - length, length));
        if (utf8.hasError())
            ok_ = false;
        return text;
    }

private:
    // Moves the position only on success. After a failure each read returns zero or an empty text,
    // so callers may read several fields before testing Ok.
    bool Take(qsizetype n)
    {
        if (ok_ && !source_.Need(pos_ + n))
            ok_ = false;
        if (ok_)
            pos_ += n;
        return ok_;
    }

    Inflater& source_;
    qsizetype pos_ = 0;
    bool ok_ = true;
};

std::optional<QPalette::ColorRole> RoleNamed(const QString& name)
{
    static const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    bool known = false;
    const int value = roles.keyToValue(name.toLatin1().constData(), &known);
    // The enum also has keys that are no usable role: NColorRoles is the count and NoRole means
    // none.
    if (!known || value < 0 || value >= QPalette::NColorRoles || value == QPalette::NoRole)
        return std::nullopt;
    return static_cast<QPalette::ColorRole>(value);
}

// Leaves the reader just behind the version, where Decode carries on. A name of blanks only is
// refused.
std::optional<TStyleHeader> ReadHeaderFrom(ContentReader& in)
{
    TStyleHeader header;
    header.Name = in.Text(2);
    header.Version = in.Text(2);
    if (!in.Ok() || header.Name.trimmed().isEmpty())
        return std::nullopt;
    return header;
}

// The container must have passed HasSignature, since sliced needs at least that many bytes.
QByteArrayView Stream(const QByteArray& container)
{
    return QByteArrayView(container).sliced(kSignatureSize);
}

} // namespace

// Later entries win: one without a group sets all three groups and so replaces an earlier Disabled
// entry for the same role.
QPalette TStyleData::Palette(QPalette base) const
{
    for (const TStyleColour& c : Colours) {
        if (c.Group)
            base.setColor(*c.Group, c.Role, c.Colour);
        else
            base.setColor(c.Role, c.Colour);
    }
    return base;
}

bool TStyleData::HasSignature(const QByteArray& container) noexcept
{
    return container.startsWith("VCL_STYLE 2.0") || container.startsWith("VCL_STYLE 1.0");
}

std::optional<TStyleHeader> TStyleData::ReadHeader(const QByteArray& container)
{
    if (!HasSignature(container))
        return std::nullopt;
    // Damage further along the stream goes unnoticed here; Decode finds it.
    Inflater inflater(Stream(container));
    ContentReader in(inflater);
    return ReadHeaderFrom(in);
}

std::optional<TStyleData> TStyleData::Decode(const QByteArray& container)
{
    if (!HasSignature(container))
        return std::nullopt;
    Inflater inflater(Stream(container));
    ContentReader in(inflater);
    const auto header = ReadHeaderFrom(in);
    if (!header)
        return std::nullopt;

    TStyleData data;
    data.Name = header->Name;
    data.Version = header->Version;
    // Testing Ok in the condition ends the loop at the first bad read instead of running out the
    // count.
    for (quint32 n = in.UInt(1); in.Ok() && n > 0; --n)
        data.Credits.append(in.Text(2));
    data.StyleName = in.Text(2);
    data.FrameVariant = in.Text(2);
    if (!data.FrameVariant.isEmpty() && data.FrameVariant != u"dark" &&
        data.FrameVariant != u"light")
        return std::nullopt;
    for (quint32 n = in.UInt(2); in.Ok() && n > 0; --n) {
        const quint32 group = in.UInt(1);
        const auto role = RoleNamed(in.Text(2));
        // Read as one little-endian number 0xAARRGGBB, so the bytes lie in the order blue, green,
        // red, alpha.
        const QRgb argb = in.UInt(4);
        if (!in.Ok() || !role || group > 3)
            return std::nullopt;
        static constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive,
                                                           QPalette::Disabled};
        TStyleColour colour{std::nullopt, *role, QColor::fromRgba(argb)};
        // Group 0 stays unset and means every group; 1 to 3 pick Active, Inactive and Disabled, so
        // 3 reads kGroups[2].
        if (group > 0)
            colour.Group = kGroups[group - 1];
        data.Colours.push_back(colour);
    }
    data.StyleSheet = in.Text(4);
    // The style name is required, while the frame variant, credits, colours and style sheet may be
    // empty.
    if (!in.Ok() || data.StyleName.isEmpty())
        return std::nullopt;
    // Nothing may follow the look, and the stream must end with its checksum intact.
    if (!inflater.Finish() || inflater.Out().size() != in.Position())
        return std::nullopt;
    return data;
}

} // namespace vcl
