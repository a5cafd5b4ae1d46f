#pragma once

#include <QApplication>
#include <QTest>

// Widget tests run on the offscreen platform, also inside the test desktop where DISPLAY is set;
// those about the window system's own behaviour run on xcb there. QT_QPA_PLATFORM, when set,
// names another platform (to watch any of them on a real window system).
#define TALLOWICK_WIDGET_TEST_MAIN_ON(TestClass, platform)                                          \
    int main(int argc, char **argv)                                                                 \
    {                                                                                               \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                         \
            qputenv("QT_QPA_PLATFORM", platform);                                                   \
        QApplication app(argc, argv);                                                               \
        QApplication::setQuitOnLastWindowClosed(false);                                             \
        TestClass test;                                                                             \
        return QTest::qExec(&test, argc, argv);                                                     \
    }

#define TALLOWICK_WIDGET_TEST_MAIN(TestClass) TALLOWICK_WIDGET_TEST_MAIN_ON(TestClass, "offscreen")
