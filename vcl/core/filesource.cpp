/*
 * Gives a load its bytes from a file on disk, or from whatever the opener set for tests returns.
 * Open consults one process-wide opener on each call, so a change reaches only sources opened
 * after it. Both kinds of read work in bounded steps and look at the token before each, which is
 * how a cancel gets through a long one.
 */
#include "vcl/core/filesource.h"

#include "vcl/core/fileio.h"
#include "vcl/core/jobtoken.h"

#include <algorithm>

namespace vcl {

namespace {

// How long a read waits on a pipe or a device before it looks at the token again.
constexpr int WaitMs = 50;

// Bytes read from a disk at once between looks at the token.
constexpr qsizetype ReadAtBytes = qsizetype(1) << 20;

class TDiskSource : public TFileSource {
public:
    explicit TDiskSource(const QString& path) : file_(path) {}

    qint64 Size() const noexcept override { return file_.Size(); }

    qsizetype Read(char* buffer, qsizetype max, const TJobToken& token) override
    {
        for (;;) {
            token.CheckCancelled();
            const qsizetype n = file_.Read(buffer, max, WaitMs);
            // A negative count leads back to the token and another wait; 0, the end, is returned.
            if (n >= 0)
                return n;
        }
    }

    bool ReadsAt() const noexcept override { return file_.Size() >= 0; }

    qsizetype ReadAt(char* buffer, qsizetype max, qint64 offset, const TJobToken& token) override
    {
        qsizetype done = 0;
        // For 2.5 MiB this asks for 1, 1 and 0.5 MiB; a short count is taken as the end.
        while (done < max) {
            token.CheckCancelled();
            const qsizetype want = std::min(ReadAtBytes, max - done);
            const qsizetype n = file_.ReadAt(buffer + done, want, offset + done);
            done += n;
            if (n < want)
                break;
        }
        return done;
    }

private:
    fileio::TReadFile file_;
};

TFileSource::TOpener& Opener()
{
    static TFileSource::TOpener opener;
    return opener;
}

} // namespace

qsizetype TFileSource::ReadAt(char*, qsizetype, qint64, const TJobToken&)
{
    return 0;
}

std::unique_ptr<TFileSource> TFileSource::Open(const QString& path)
{
    if (Opener())
        return Opener()(path);
    return std::make_unique<TDiskSource>(path);
}

void TFileSource::SetOpenerForTesting(TOpener opener)
{
    Opener() = std::move(opener);
}

} // namespace vcl
