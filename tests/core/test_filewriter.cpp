// The file writer under a save: what it cannot create, read-only and full disks, and what an
// existing file keeps (its permissions, its links).
#include "expectfailure.h"
#include "storelines.h"
#include "testfile.h"
#include "vcl/core/strings.h"
#include "vcl/core/sysutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vcl;
using namespace Qt::StringLiterals;

namespace {

// A small tmpfs mounted on a temporary folder: a disk that fills up, or one that is read-only.
class TSmallDisk {
public:
    explicit TSmallDisk(const QString& where) : path_(where) {}
    ~TSmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    bool Mount(const char* options)
    {
        mounted_ = ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0, options) == 0;
        return mounted_;
    }
    bool RemountReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs",
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    const QString& Path() const noexcept { return path_; }

private:
    QString path_;
    bool mounted_ = false;
};

} // namespace

class TestFileWriter : public QObject {
    Q_OBJECT

private:
    QString Path(const QString& name) const { return QDir(dir_->path()).filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    void initTestCase();
    void init();

    void createFailures_data();
    void createFailures();
    void readOnlyTarget();
    void fullDiskKeepsTheTarget_data();
    void fullDiskKeepsTheTarget();
    void saveKeepsPermissionsAndLinks();
};

void TestFileWriter::initTestCase()
{
    // The system's error descriptions in the messages below are the untranslated ones.
    std::setlocale(LC_MESSAGES, "C");
}

void TestFileWriter::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestFileWriter::createFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("missing folder") << u"nowhere/x .txt"_s << u"No such file or directory"_s;
    QTest::newRow("target is a folder") << u"folder .txt"_s << u"Is a directory"_s;
    QTest::newRow("through a regular file") << u"plain.txt/x .txt"_s << u"Not a directory"_s;
    QTest::newRow("name too long") << QString(300, u'n') + u" .txt"_s << u"File name too long"_s;
}

void TestFileWriter::createFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, description);

    QVERIFY(QDir(dir_->path()).mkdir(u"folder .txt"_s));
    WriteFile(Path(u"plain.txt"_s), "plain");
    const QStringList before = Listing(dir_->path());

    TStoreLines lines;
    lines.SetText(u"text"_s);
    const QString path = Path(name);
    ExpectFailure([&] { lines.SaveToFile(path); }, "EFCreateError",
                  u"Cannot create file \"%1\". %2"_s.arg(path, description));
    QCOMPARE(Listing(dir_->path()), before);
    QVERIFY(Listing(Path(u"folder .txt"_s)).isEmpty());
    QCOMPARE(ReadFile(Path(u"plain.txt"_s)), QByteArray("plain"));
    QCOMPARE(lines.Text(), u"text"_s);
}

void TestFileWriter::readOnlyTarget()
{
    TStoreLines lines;
    lines.SetText(u"new"_s);
    if (::geteuid() != 0) {
        const QString target = Path(u"locked .txt"_s);
        WriteFile(target, "old");
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner));
        ExpectFailure([&] { lines.SaveToFile(target); }, "EFCreateError",
                      u"Cannot create file \"%1\". Permission denied"_s.arg(target));
        QCOMPARE(ReadFile(target), QByteArray("old"));
        QCOMPARE(Listing(dir_->path()), QStringList{u"locked .txt"_s});
        return;
    }
    // Root writes any file; a read-only disk stops it all the same.
    TSmallDisk disk(dir_->path());
    if (!disk.Mount("size=64k"))
        QSKIP("mounting a small tmpfs failed; a read-only disk cannot be made here");
    const QString target = Path(u"locked .txt"_s);
    WriteFile(target, "old");
    QVERIFY(disk.RemountReadOnly());
    ExpectFailure([&] { lines.SaveToFile(target); }, "EFCreateError",
                  u"Cannot create file \"%1\". Read-only file system"_s.arg(target));
    QCOMPARE(ReadFile(target), QByteArray("old"));
    QCOMPARE(Listing(dir_->path()), QStringList{u"locked .txt"_s});
}

void TestFileWriter::fullDiskKeepsTheTarget_data()
{
    QTest::addColumn<bool>("linked");      // a second name: the file must be written in place
    QTest::addColumn<bool>("cacheOnDisk"); // the cache folder is on the full disk too
    QTest::addColumn<int>("oldBytes");
    QTest::addColumn<int>("newBytes");
    QTest::addColumn<bool>("fits");

    // The disk holds 64 kB.
    QTest::newRow("copy fits nowhere") << false << false << 25 << 200 * 1024 << false;
    QTest::newRow("in place, fits nowhere") << true << false << 25 << 200 * 1024 << false;
    // The old bytes' copy finds no room beside them and goes to the cache.
    QTest::newRow("in place, fits nowhere, old text large")
        << true << false << 40 * 1024 << 200 * 1024 << false;
    QTest::newRow("in place, no room for the old text's copy")
        << true << true << 40 * 1024 << 20 * 1024 << false;
    QTest::newRow("in place, the old text's copy in the cache")
        << true << false << 40 * 1024 << 20 * 1024 << true;
    // Room in the old text's place only: an ordinary file stays on the rename road and fails
    // cleanly rather than being written in place.
    QTest::newRow("fits only where the old text is")
        << false << false << 40 * 1024 << 36 * 1024 << false;
}

void TestFileWriter::fullDiskKeepsTheTarget()
{
    QFETCH(bool, linked);
    QFETCH(bool, cacheOnDisk);
    QFETCH(int, oldBytes);
    QFETCH(int, newBytes);
    QFETCH(bool, fits);

    if (::geteuid() != 0)
        QSKIP("needs root to mount a small tmpfs as a full disk; run as root to cover this");
    QTemporaryDir cacheDir;
    TSmallDisk disk(dir_->path());
    if (!disk.Mount("size=64k"))
        QSKIP("mounting a small tmpfs failed; a full disk cannot be made here");
    const QString cache = cacheOnDisk ? Path(u".cache"_s) : cacheDir.path();
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const auto restoreCache = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", oldCache); });

    const QString target = Path(u"notes .txt"_s);
    QByteArray old(oldBytes - 2, 'o');
    old += "\r\n";
    WriteFile(target, old);
    QStringList names{u"notes .txt"_s};
    if (linked) {
        QCOMPARE(::link(QFile::encodeName(target).constData(),
                        QFile::encodeName(Path(u"link"_s)).constData()),
                 0);
        names.prepend(u"link"_s);
    }
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &before), 0);

    TStoreLines lines;
    lines.SetCodePage(TCodePage("CP1251"));
    lines.SetText(QString(newBytes, u'x'));
    if (fits) {
        lines.SaveToFile(target);
        QCOMPARE(ReadFile(target), lines.Text().toLatin1());
    } else {
        ExpectFailure([&] { lines.SaveToFile(target); }, "EWriteError",
                      u"Stream write error: No space left on device"_s);
        QCOMPARE(ReadFile(target), old);
    }
    if (cacheOnDisk)
        names.prepend(u".cache"_s);
    QCOMPARE(Listing(dir_->path()), names);
    // The old text's copy is gone with the save, failed or not.
    QCOMPARE(Listing(QDir(cache).filePath(u"Scrivlet"_s)), QStringList());
    if (cacheOnDisk)
        return; // every save over the file needs more room than the disk has
    // Kept, or written in place.
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);

    // Nothing of a failed attempt takes space: a save that fits goes through.
    lines.SetText(QString(20 * 1024, u'y'));
    lines.SaveToFile(target);
    QCOMPARE(ReadFile(target).size(), qsizetype(20 * 1024));
    if (linked)
        QCOMPARE(ReadFile(Path(u"link"_s)).size(), qsizetype(20 * 1024));
}

void TestFileWriter::saveKeepsPermissionsAndLinks()
{
    TStoreLines lines;
    lines.SetCodePage(TCodePage("CP1251"));
    lines.SetText(u"new"_s);

    const QString target = Path(u"shared .txt"_s);
    WriteFile(target, "old");
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(target, mode));
    lines.SaveToFile(target);
    QCOMPARE(ReadFile(target), QByteArray("new"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));

    // A new file gets the usual mode for new files, not a temporary file's.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    lines.SaveToFile(Path(u"fresh .txt"_s));
    QCOMPARE(::stat(QFile::encodeName(Path(u"fresh .txt"_s)).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0666 & ~mask));

    // Saving through a link replaces what it points to and leaves the link.
    QVERIFY(QFile::link(target, Path(u"link .txt"_s)));
    lines.SetText(u"through the link"_s);
    lines.SaveToFile(Path(u"link .txt"_s));
    QVERIFY(QFileInfo(Path(u"link .txt"_s)).isSymLink());
    QCOMPARE(ReadFile(target), QByteArray("through the link"));
}

QTEST_GUILESS_MAIN(TestFileWriter)
#include "test_filewriter.moc"
