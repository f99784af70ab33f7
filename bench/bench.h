// The benchmark program's sections: each measures one concern and prints its own figures.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace bench {

using TSectionRun = void (*)(const QStringList& args);

// Makes a section known under `name`; use it from a namespace-scope initialiser of the file
// that holds the section, which is compiled into the program itself.
bool RegisterSection(const char* name, const char* summary, TSectionRun run);

// The options of the sections that work on generated files: --sizes 10,100 (MB), --runs N and
// --dir FOLDER, under which the temporary folder for the files is made (else the system's).
struct TFileOptions {
    QList<int> sizes;
    int runs = 3;
    std::unique_ptr<QTemporaryDir> temp;
};
// Raises std::runtime_error when the temporary folder cannot be made.
TFileOptions ParseFileOptions(const QStringList& args, QList<int> defaultSizes);

// Prints one line and flushes it, so figures appear while a long run goes on.
void Print(const QString& line);

} // namespace bench
