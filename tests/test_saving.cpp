// Saving over an existing file: which files get a renamed copy and which are written in place,
// and that either way the file stays what it was. Cases that need an ordinary user run the save
// as `nobody` through a helper when the test runs as root, and as the test's own user otherwise.
#include "plainlines.h"
#include "testfile.h"
#include "vcl/core/strings.h"
#include "vcl/core/sysutils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace vcl;
using namespace Qt::StringLiterals;

namespace {

enum class Road { Rename, InPlace };

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

struct stat Status(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return st;
}

QByteArray Attribute(const QString& path)
{
    char value[64];
    const ssize_t n =
        ::getxattr(QFile::encodeName(path).constData(), "user.scrivlet", value, sizeof value);
    return n < 0 ? QByteArray("<none>") : QByteArray(value, n);
}

} // namespace

Q_DECLARE_METATYPE(Road)

class TestSaving : public QObject {
    Q_OBJECT

private:
    // Saves `text` to `path` as this test's user or as an ordinary one.
    void Save(const QString& path, const QString& text, bool ordinaryUser);

    std::unique_ptr<QTemporaryDir> helperDir_;
    QString helper_;      // a copy of the helper that `nobody` may run
    QString noHelper_;    // why ordinary-user saves cannot run, when they cannot
    uid_t nobodyUid_ = 0; // the unprivileged user and group root saves as
    gid_t nobodyGid_ = 0;

private slots:
    void initTestCase();
    void keepsTheFileWhatItWas_data();
    void keepsTheFileWhatItWas();
};

void TestSaving::initTestCase()
{
    std::setlocale(LC_MESSAGES, "C");
    if (::geteuid() != 0)
        return; // ordinary-user saves are this test's own
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        noHelper_ = u"there is no user nobody to save as"_s;
        return;
    }
    nobodyUid_ = nobody->pw_uid;
    nobodyGid_ = nobody->pw_gid;
    // The build folder may be closed to other users: the helper runs from a folder of its own.
    helperDir_ = std::make_unique<QTemporaryDir>();
    helper_ = helperDir_->filePath(u"save"_s);
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(helperDir_->path(), open));
    QVERIFY(QFile::copy(QStringLiteral(SCRIVLET_SAVE_HELPER), helper_));
    QVERIFY(QFile::setPermissions(helper_, open));
    QProcess probe;
    probe.start(u"setpriv"_s, {u"--reuid=%1"_s.arg(nobodyUid_), u"--regid=%1"_s.arg(nobodyGid_),
                               u"--clear-groups"_s, helper_});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 2) {
        const QString why = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        noHelper_ = u"cannot run a program as user nobody here: %1"_s.arg(
            why.isEmpty() ? probe.errorString() : why);
    }
}

void TestSaving::Save(const QString& path, const QString& text, bool ordinaryUser)
{
    if (!ordinaryUser || ::geteuid() != 0) {
        TPlainLines lines;
        lines.SetCodePage(TCodePage("CP1251"));
        lines.text = text;
        lines.SaveToFile(path);
        return;
    }
    QProcess save;
    save.start(u"setpriv"_s, {u"--reuid=%1"_s.arg(nobodyUid_), u"--regid=%1"_s.arg(nobodyGid_),
                              u"--clear-groups"_s, helper_, path, text});
    QVERIFY(save.waitForFinished(20000));
    QVERIFY2(save.exitStatus() == QProcess::NormalExit && save.exitCode() == 0,
             save.readAllStandardError().constData());
}

void TestSaving::keepsTheFileWhatItWas_data()
{
    QTest::addColumn<bool>("ordinaryUser"); // the saver; else the test's user, root in CI
    QTest::addColumn<int>("folderMode");    // the folder is owned by the test's user
    QTest::addColumn<bool>("othersFile");   // owned by someone other than the saver
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("linked"); // a second name for the same file
    QTest::addColumn<int>("nameBytes");
    QTest::addColumn<Road>("road");

    const auto copy = Road::Rename;
    const auto inPlace = Road::InPlace;
    QTest::newRow("own file") << false << 0755 << false << 0640 << false << 10 << copy;
    QTest::newRow("255-byte name") << false << 0755 << false << 0644 << false << 255 << copy;
    QTest::newRow("root saves another's 0444 file")
        << false << 0755 << true << 0444 << false << 10 << copy;
    QTest::newRow("hard-linked file") << false << 0755 << false << 0644 << true << 10 << inPlace;
    QTest::newRow("writable file, read-only folder")
        << true << 0555 << false << 0644 << false << 10 << inPlace;
    QTest::newRow("another's file, sticky folder")
        << true << 01777 << true << 0666 << false << 10 << inPlace;
    QTest::newRow("another's file, writable folder")
        << true << 0777 << true << 0666 << false << 10 << inPlace;
}

void TestSaving::keepsTheFileWhatItWas()
{
    QFETCH(bool, ordinaryUser);
    QFETCH(int, folderMode);
    QFETCH(bool, othersFile);
    QFETCH(int, fileMode);
    QFETCH(bool, linked);
    QFETCH(int, nameBytes);
    QFETCH(Road, road);

    const bool root = ::geteuid() == 0;
    if (root && ordinaryUser && !noHelper_.isEmpty())
        QSKIP(qPrintable(noHelper_));
    if (!root && othersFile)
        QSKIP("needs root to give the file another owner; run as root to cover this");

    QTemporaryDir base;
    QVERIFY(QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther));
    const QString folder = base.filePath(u"folder"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString name = QString(nameBytes - 5, u'n') + u" .txt"_s;
    const QString target = QDir(folder).filePath(name);
    const QString link = QDir(folder).filePath(u"second name"_s);
    WriteSampleFile(target, "the old text, longer than the new one\r\n");
    if (linked)
        QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
                 0);
    const bool attributes =
        ::setxattr(QFile::encodeName(target).constData(), "user.scrivlet", "kept", 4, 0) == 0;
    if (root) {
        // Root saves another's file as nobody's; nobody saves its own, or root's.
        const bool nobodyOwns = ordinaryUser != othersFile;
        QCOMPARE(::chown(QFile::encodeName(target).constData(), nobodyOwns ? nobodyUid_ : 0,
                         nobodyOwns ? nobodyGid_ : 0),
                 0);
    }
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });
    const struct stat before = Status(target);
    ino_t inode = before.st_ino;
    QStringList names{name};
    if (linked)
        names << u"second name"_s;
    names.sort();

    // Shorter than the old text, then longer: the file is cut and grown.
    for (const QString& text : {u"new"_s, u"a second text, longer than any before it\r\n"_s}) {
        Save(target, text, ordinaryUser);
        QCOMPARE(ReadFile(target), text.toLatin1());
        if (linked)
            QCOMPARE(ReadFile(link), text.toLatin1());
        const struct stat after = Status(target);
        // A renamed copy is a new file; the inode it replaced is free again only afterwards.
        QCOMPARE(after.st_ino == inode, road == Road::InPlace);
        inode = after.st_ino;
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_nlink, before.st_nlink);
        if (attributes)
            QCOMPARE(Attribute(target), QByteArray("kept"));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                        QDir::Name),
                 names);
    }
}

QTEST_GUILESS_MAIN(TestSaving)
#include "test_saving.moc"
