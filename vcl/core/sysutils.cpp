/*
 * Keeps a failure's message together with the failure that caused it, and offers a text trim and
 * 32-bit arithmetic that works in 64 bits and checks the range before narrowing.
 */
#include "vcl/core/sysutils.h"

#include <limits>

namespace vcl {

// The UTF-8 copy is made from message_, since the parameter has been moved from by then; message_
// must stay declared before utf8_.
Exception::Exception(QString message, std::shared_ptr<const Exception> inner)
    : message_(std::move(message)), inner_(std::move(inner)), utf8_(message_.toUtf8())
{
}

Exception::~Exception() = default;

const Exception& Exception::BaseException() const noexcept
{
    const Exception* e = this;
    while (e->inner_)
        e = e->inner_.get();
    return *e;
}

const char* Exception::what() const noexcept
{
    // The pointer stays good for as long as this exception lives, because the bytes are a member.
    return utf8_.constData();
}

QString TrimSystemMessage(QString text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c != u' ' && c != u'.' && c.category() != QChar::Other_Control)
            break;
        --end;
    }
    text.truncate(end);
    return text;
}

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) noexcept
{
    if (c == 0)
        return -1;
    const std::int64_t product = std::int64_t{a} * b;
    // Round half away from zero: add half the divisor with the sign of the quotient.
    const std::int64_t half = (c < 0 ? -std::int64_t{c} : std::int64_t{c}) / 2;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t magnitude = (product < 0 ? -product : product);
    const std::int64_t divisor = (c < 0 ? -std::int64_t{c} : std::int64_t{c});
    // 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3, as the sign is put back
    // afterwards.
    std::int64_t q = (magnitude + half) / divisor;
    if (negative)
        q = -q;
    if (q < std::numeric_limits<std::int32_t>::min() ||
        q > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(q);
}

std::int32_t CheckedAdd(std::int32_t a, std::int32_t b)
{
    const std::int64_t sum = std::int64_t{a} + b;
    if (sum < std::numeric_limits<std::int32_t>::min() ||
        sum > std::numeric_limits<std::int32_t>::max())
        throw EIntOverflow(QString::fromUtf16(msg::IntOverflow));
    return static_cast<std::int32_t>(sum);
}

} // namespace vcl
