#include "platform/Icons.h"
#include "platform/StartupWarmUp.h"

#include <QFontDatabase>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace tolvane;

TEST(StartupWarmUp, TouchedMemoryServesTheWindowBuffer)
{
    StartupWarmUp warmUp;
    warmUp.waitForFonts();
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
    warmUp.releaseSplashMemory();
    warmUp.releaseMemory();
    // Again, in either order: nothing is freed twice.
    warmUp.releaseMemory();
    warmUp.releaseSplashMemory();

    if (!StartupWarmUp::TouchesMemory())
        GTEST_SKIP() << "this allocator does not keep the touched block";
#if defined(__GLIBC__)
    // The block went back to the heap and stayed there, and a pixel buffer of the main window's
    // default size is carved from it: no mapping of its own, no growth of the heap.
    const struct mallinfo2 released = mallinfo2();
    EXPECT_GE(released.fordblks, StartupWarmUp::kWindowBytes);
    QImage buffer(940, 660, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::white);
    const struct mallinfo2 painted = mallinfo2();
    EXPECT_EQ(painted.hblkhd, released.hblkhd);
    EXPECT_EQ(painted.arena, released.arena);
#endif
}

TEST(StartupWarmUp, AllocatorBackToItsOwnLimitsAfterThePaint)
{
    if (!StartupWarmUp::TouchesMemory())
        GTEST_SKIP() << "this allocator is not tuned";
#if defined(__GLIBC__)
    StartupWarmUp warmUp;
    warmUp.releaseMemory();
    warmUp.restoreAllocator();
    // A large block has a mapping of its own again instead of growing the heap.
    const struct mallinfo2 before = mallinfo2();
    // More than the touched blocks; volatile, so that the compiler keeps the allocation.
    char* volatile block = static_cast<char*>(std::malloc(std::size_t(7) << 20));
    const struct mallinfo2 after = mallinfo2();
    std::free(block);
    // Should it ever fail, the heap's figures tell whether free memory served the block.
    EXPECT_GT(after.hblkhd, before.hblkhd)
        << "heap " << before.arena << " bytes, " << before.fordblks << " free; after "
        << after.arena << " bytes, " << after.fordblks << " free";
#endif
}

TEST(StartupWarmUp, EachTrickCanBeLeftOut)
{
    qputenv("TOLVANE_WARMUP_OFF", "fonts,other");
    EXPECT_FALSE(StartupWarmUp::Enabled("fonts"));
    EXPECT_FALSE(StartupWarmUp::Enabled("other"));
    EXPECT_TRUE(StartupWarmUp::Enabled("memory"));
    EXPECT_TRUE(StartupWarmUp::Enabled("font"));
    qunsetenv("TOLVANE_WARMUP_OFF");
    EXPECT_TRUE(StartupWarmUp::Enabled("fonts"));
}

TEST(StartupWarmUp, LeftWithoutACall)
{
    // The worker is waited for and its memory freed: no leak, no hang.
    StartupWarmUp unused;
}

TEST(ProgramPictures, LogoAtBothPixelRatios)
{
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        const QPixmap logo = LogoPicture(ratio);
        ASSERT_FALSE(logo.isNull()) << ratio;
        EXPECT_EQ(logo.deviceIndependentSize(), QSizeF(290, 110)) << ratio;
    }
    EXPECT_EQ(LogoPicture(2).devicePixelRatio(), 2);
}
