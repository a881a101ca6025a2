// Decrypted text on the real (offscreen) clipboard: cleared after the delay only while it is
// still there, marked for clipboard managers, and cleared on exit.
#include "platform/ClipboardGuard.h"
#include "TestSupport.h"
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;

TEST(ClipboardGuard, ClearsOnlyWhatItPutThere)
{
    QtClipboard clipboard;
    {
        ClipboardGuard guard(clipboard);
        guard.put("secret line\nsecond", 150);
        EXPECT_EQ(clipboard.text(), "secret line\nsecond");
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
        EXPECT_TRUE(test::WaitUntil([&] { return clipboard.text().isEmpty(); }, 5000));

        // The user copied something else meanwhile: left alone, also at exit.
        guard.put("another secret", 100);
        clipboard.setText("the user's own text");
        QTest::qWait(400);
        EXPECT_EQ(clipboard.text(), "the user's own text");

        // 0 = never by time; the guard's end (the program's exit) still clears it.
        guard.put("kept until exit", 0);
        QTest::qWait(300);
        EXPECT_EQ(clipboard.text(), "kept until exit");
    }
    EXPECT_TRUE(clipboard.text().isEmpty());
}

TEST(ClipboardGuard, DelayFromTheSetting)
{
    const std::pair<QString, int> cases[] = {
        {"45", 45000}, {"0", 0},       {" 10 ", 10000},         {"", 45000},
        {"-5", 45000}, {"ten", 45000}, {"999999999", 86400000},
    };
    for (const auto& [value, ms] : cases)
        EXPECT_EQ(ClipboardClearDelayMs(value, 45), ms) << value.toStdString();
}
