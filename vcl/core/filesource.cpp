#include "vcl/core/filesource.h"

#include "vcl/core/fileio.h"
#include "vcl/core/jobtoken.h"

namespace vcl {

namespace {

// How long a read waits on a pipe or a device before it looks at the token again.
constexpr int WaitMs = 50;

class TDiskSource : public TFileSource {
public:
    explicit TDiskSource(const QString& path) : file_(path) {}

    qint64 Size() const noexcept override { return file_.Size(); }

    qsizetype Read(char* buffer, qsizetype max, const TJobToken& token) override
    {
        for (;;) {
            token.CheckCancelled();
            const qsizetype n = file_.Read(buffer, max, WaitMs);
            if (n >= 0)
                return n;
        }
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
