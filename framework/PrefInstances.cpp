/*
 * Turn the path helpers' out-parameter calls into the forms the path preference's Save and Load
 * use.
 */
#include "framework/PrefInstances.h"

#include "framework/PathUtils.h"

QString PrefPathToStored(const QString& path)
{
    QString stored;
    MakeStoredPath(path, stored);
    return stored;
}

bool PrefPathFromStored(const QString& stored, QString& path) { return ExpandFolderToken(path, stored); }
