// The failure family and the small arithmetic helpers the commands rely on.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

namespace vcl {

// Base of every failure the program raises. Carries the user-facing message and, optionally,
// the failure that caused it. Derives from std::exception so a last-resort guard can catch
// foreign failures in the same place.
class Exception : public std::exception {
public:
    explicit Exception(QString message, std::shared_ptr<const Exception> inner = {});
    ~Exception() override;

    const QString& Message() const noexcept { return message_; }
    const Exception* InnerException() const noexcept { return inner_.get(); }
    // The innermost failure of the chain; this one when there is no inner failure.
    const Exception& BaseException() const noexcept;
    virtual const char* ClassName() const noexcept { return "Exception"; }
    const char* what() const noexcept override;

private:
    QString message_;
    std::shared_ptr<const Exception> inner_;
    QByteArray utf8_;
};

#define VCL_DECLARE_EXCEPTION(Name, Base)                                                          \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char* ClassName() const noexcept override { return #Name; }                          \
    };

// Silent failure: ends a command without showing anything.
VCL_DECLARE_EXCEPTION(EAbort, Exception)
VCL_DECLARE_EXCEPTION(EIntError, Exception)
VCL_DECLARE_EXCEPTION(EIntOverflow, EIntError)
VCL_DECLARE_EXCEPTION(EInvalidOperation, Exception)
VCL_DECLARE_EXCEPTION(EStreamError, Exception)
VCL_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
VCL_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
VCL_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
VCL_DECLARE_EXCEPTION(EWriteError, EStreamError)
VCL_DECLARE_EXCEPTION(EEncodingError, Exception)
VCL_DECLARE_EXCEPTION(EOSError, Exception)
VCL_DECLARE_EXCEPTION(ECustomStyleException, Exception)
VCL_DECLARE_EXCEPTION(EReadError, EStreamError)

// Message texts of the failures, exactly as users see them. %1, %2 are filled by QString::arg.
namespace msg {
inline constexpr char16_t IntOverflow[] = u"Integer overflow";
inline constexpr char16_t MemoTooLarge[] = u"Text exceeds memo capacity";
inline constexpr char16_t FOpenError[] = u"Cannot open file \"%1\". %2";
inline constexpr char16_t FCreateError[] = u"Cannot create file \"%1\". %2";
inline constexpr char16_t WriteError[] = u"Stream write error";
inline constexpr char16_t NoMappingForUnicode[] =
    u"No mapping for the Unicode character exists in the target multi-byte code page";
inline constexpr char16_t StyleLoadError[] = u"Unable to load style '%1'";
inline constexpr char16_t StyleLoadErrors[] = u"Unable to load styles: %1";
inline constexpr char16_t StyleNotFound[] = u"Style '%1' not found";
} // namespace msg

// A system description with trailing spaces, control characters and full stops removed, as the
// file failure messages embed it.
QString TrimSystemMessage(QString text);

// a * b / c with a 64-bit intermediate, rounded to nearest with halves away from zero;
// -1 when c is 0 or the result does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) noexcept;

// Overflow-checked 32-bit addition; raises EIntOverflow.
std::int32_t CheckedAdd(std::int32_t a, std::int32_t b);

} // namespace vcl
