// GoogleTest main for tests that need a QApplication (offscreen unless a display is asked for).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery lists tests without the test environment: no application then.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TOLVANE_TERMINAL"))
        qputenv("TOLVANE_TERMINAL", "none");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
