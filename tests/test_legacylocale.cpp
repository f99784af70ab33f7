// Under a locale whose character set is CP1251: the system's messages and files without a mark.
#include "vcl/core/encoding.h"
#include "vcl/core/fileio.h"
#include "vcl/core/sysutils.h"

#include <QTest>
#include <cerrno>
#include <cstring>
#include <langinfo.h>

using namespace vcl;
using namespace Qt::StringLiterals;

class TestLegacyLocale : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QByteArrayView(nl_langinfo(CODESET)) != "CP1251")
            QSKIP("no CP1251 locale: the test set-up builds ru_RU.CP1251 with localedef into "
                  "LOCPATH, which needs the ru_RU and CP1251 sources of Debian's locales package");
    }

    // The open, create and write messages carry this text.
    void systemMessageInTheLocalesCharacterSet()
    {
        if (std::strerror(ENOENT)[0] == 'N')
            QSKIP("the C library's Russian messages are not installed");
        QCOMPARE(SysErrorMessage(ENOENT), u"Нет такого файла или каталога"_s);
    }

    // Every byte of a file without a mark comes back when it is saved again, 0x98 among them,
    // which CP1251 leaves undefined.
    void noMarkFileComesBackIdentical()
    {
        const TCodePage& page = TCodePage::System();
        QCOMPARE(page.Name(), QByteArray("CP1251"));
        QByteArray file;
        for (int b = 0; b <= 0xFF; ++b)
            file.append(char(b));
        const QString text = DecodeText(TEncodingKind::SystemCodePage, file, page);
        QCOMPARE(text.at(0x98), QChar(0x98));
        QCOMPARE(text.at(0xC6), QChar(u'Ж'));
        QCOMPARE(EncodeText(TEncodingKind::SystemCodePage, text, page, true), file);
    }
};

QTEST_GUILESS_MAIN(TestLegacyLocale)
#include "test_legacylocale.moc"
