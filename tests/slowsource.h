// A file source that hands its bytes out a piece at a time on a timer, like a slow disk or a
// pipe, and can fail once they are out.
#pragma once

#include "vcl/core/fileio.h"
#include "vcl/core/filesource.h"
#include "vcl/core/jobtoken.h"

#include <QByteArray>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <optional>

class TSlowSource : public vcl::TFileSource {
public:
    struct TPlan {
        QByteArray bytes;
        qsizetype piece = 16;
        int intervalMs = 20;
        bool sized = true;           // false: no size, as a pipe
        std::optional<int> failWith; // an errno raised once every byte is out
    };

    explicit TSlowSource(TPlan plan) : plan_(std::move(plan)) {}

    qint64 Size() const noexcept override { return plan_.sized ? plan_.bytes.size() : -1; }

    qsizetype Read(char* buffer, qsizetype max, const vcl::TJobToken& token) override
    {
        for (int waited = 0; waited < plan_.intervalMs; waited += 5) {
            token.CheckCancelled();
            QThread::msleep(5);
        }
        if (at_ == plan_.bytes.size() && plan_.failWith)
            throw vcl::fileio::TOsError{*plan_.failWith};
        const qsizetype n = std::min({max, plan_.piece, plan_.bytes.size() - at_});
        std::memcpy(buffer, plan_.bytes.constData() + at_, static_cast<std::size_t>(n));
        at_ += n;
        return n;
    }

private:
    TPlan plan_;
    qsizetype at_ = 0;
};
