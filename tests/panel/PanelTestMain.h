#pragma once

#include <QApplication>
#include <QTest>

// Widget tests run on the offscreen platform, also inside the test desktop where DISPLAY is set,
// unless QT_QPA_PLATFORM names another one (to watch them on a real window system).
#define TALLOWICK_WIDGET_TEST_MAIN(TestClass)                                                      \
    int main(int argc, char **argv)                                                                 \
    {                                                                                               \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                         \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                \
        QApplication app(argc, argv);                                                               \
        QApplication::setQuitOnLastWindowClosed(false);                                             \
        TestClass test;                                                                             \
        return QTest::qExec(&test, argc, argv);                                                     \
    }
