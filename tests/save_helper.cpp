// Saves a text through the line list, for tests whose save must be made by another user.
//   scrivlet_save_helper PATH TEXT
// TEXT goes out in CP1251 (ASCII stays as it is). On a failure prints its kind and message and
// exits 1; wrong arguments exit 2.
#include "plainlines.h"
#include "vcl/core/strings.h"
#include "vcl/core/sysutils.h"

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    // The system's error descriptions in the messages are the untranslated ones.
    std::setlocale(LC_ALL, "C");
    TPlainLines lines(QString::fromLocal8Bit(argv[2]));
    lines.SetCodePage(vcl::TCodePage("CP1251"));
    try {
        lines.SaveToFile(QString::fromLocal8Bit(argv[1]));
    } catch (const vcl::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), qUtf8Printable(e.Message()));
        return 1;
    }
    return 0;
}
