// The copy of a file's old bytes that a save in place makes before it changes them, so that an
// interrupted save leaves the old text whole somewhere the user is told of.
#pragma once

#include <QString>

namespace vcl::fileio {

// Makes a complete copy of `source` in `folder` under the first free name of the form
// <file name>.scrivlet-old, .1, .2, ..., flushed to disk with its name before this returns; `path`
// gets that name. Returns its descriptor. Raises TOsError.
int MakeKeptCopy(int source, const QString& folder, const QString& fileName, QString& path);

// The folder for copies that cannot go beside their file: Scrivlet in the user's cache folder.
QString CacheFolder();

} // namespace vcl::fileio
