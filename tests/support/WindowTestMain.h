#pragma once
// main() of a test that builds main windows: the program's application
// object and look, with the user's home, data, config and runtime folders
// replaced by temporary ones for the whole run. Each window listens for a
// second start on a socket in the runtime folder; tests running side by
// side (ctest -j) then never take each other's socket.
#include "app/Application.h"
#include "app/Unit1Look.h"
#include "support/TestSupport.h"

#include <QTest>

#define VOX_WINDOW_TEST_MAIN(TestObject)                  \
    int main(int argc, char **argv)                       \
    {                                                     \
        testsupport::PrivateUserFolders folders;          \
        VoxApplication app(argc, argv);                   \
        look::ApplyProgramLook();                         \
        TestObject test;                                  \
        QTEST_SET_MAIN_SOURCE_PATH                        \
        return QTest::qExec(&test, argc, argv);           \
    }
