#include "support/TestFolders.h"

#include "platform/DataFiles.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tallowick::test {

void useCleanTestFolders()
{
    // Test mode keeps files under $HOME/.qttest; a home of this process's own keeps test
    // programs that CTest runs side by side out of each other's files.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QDir(dataFolder()).removeRecursively();
    // Settings first read before the home moved would still go to the file in the old one.
    UserDefaults::reload();
    UserDefaults::clearAll();
}

} // namespace tallowick::test
