// The benchmark program's sections: each measures one concern and prints its own figures.
#pragma once

#include <QString>
#include <QStringList>

namespace bench {

using TSectionRun = void (*)(const QStringList& args);

// Makes a section known under `name`; use it from a namespace-scope initialiser of the file
// that holds the section, which is compiled into the program itself.
bool RegisterSection(const char* name, const char* summary, TSectionRun run);

// Prints one line and flushes it, so figures appear while a long run goes on.
void Print(const QString& line);

} // namespace bench
