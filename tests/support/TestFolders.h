#pragma once

namespace tallowick::test {

// Points settings and data at QStandardPaths' test locations and empties both, so that each
// test case starts from nothing and never touches the user's real files.
void useCleanTestFolders();

} // namespace tallowick::test
