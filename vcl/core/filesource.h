// Where a load reads its bytes from: the file itself, or in tests a stand-in that hands bytes out
// as slowly as a test needs.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace vcl {

class TJobToken;

class TFileSource {
public:
    virtual ~TFileSource() = default;

    // Bytes in the source; -1 when it has no size, as a pipe or a device.
    virtual qint64 Size() const noexcept = 0;
    // Reads up to `max` bytes into `buffer`, waiting as long as it takes: the count read, 0 at
    // the end. Raises fileio::TOsError, or EAbort when `token` is cancelled while waiting.
    virtual qsizetype Read(char* buffer, qsizetype max, const TJobToken& token) = 0;
    // Whether ReadAt serves: a file on a disk, whose bytes stay where they are.
    virtual bool ReadsAt() const noexcept { return false; }
    // Reads up to `max` bytes from `offset` into `buffer`, fewer only at the end; safe on several
    // threads at once, and Read goes on from no given place after it. Raises fileio::TOsError,
    // or EAbort when `token` is cancelled. A source that does not ReadsAt() has no bytes there.
    virtual qsizetype ReadAt(char* buffer, qsizetype max, qint64 offset, const TJobToken& token);

    // Opens `path` for reading, shared with other readers only. Raises fileio::TOsError.
    static std::unique_ptr<TFileSource> Open(const QString& path);

    // For tests: opens sources through `opener` instead; an empty one restores the files.
    using TOpener = std::function<std::unique_ptr<TFileSource>(const QString& path)>;
    static void SetOpenerForTesting(TOpener opener);
};

} // namespace vcl
