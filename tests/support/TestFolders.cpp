#include "support/TestFolders.h"

#include "platform/DataFiles.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QStandardPaths>

namespace tallowick::test {

void useCleanTestFolders()
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(dataFolder()).removeRecursively();
    UserDefaults::clearAll();
}

} // namespace tallowick::test
