// Loads a text file through the line list and saves it under another name, with nothing but
// the runtime: what a program that reads and writes files without a window links.
//   scrivlet_runtime_alone SOURCE TARGET
// On a failure prints its kind and message and exits 1; wrong arguments exit 2.
#include "plainlines.h"
#include "vcl/core/sysutils.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    TPlainLines lines;
    try {
        lines.LoadFromFile(QFile::decodeName(argv[1]));
        lines.SaveToFile(QFile::decodeName(argv[2]));
    } catch (const vcl::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), qUtf8Printable(e.Message()));
        return 1;
    }
    return 0;
}
