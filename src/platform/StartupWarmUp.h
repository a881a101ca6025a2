#pragma once

#include <cstddef>
#include <future>
#include <thread>

namespace tolvane {

// Start-up work that a second processor core does while the first one builds the windows.
//
// - The font configuration: loading it (reading every configuration file of the system's font
//   set-up) is the largest single cost of the first line of text, and it needs nothing from Qt.
// - Memory for the first paint: the window's pixel buffer and the caches of its first paint are
//   fresh memory, and the first write to each page of fresh memory is costly (a page fault, on
//   virtual machines several microseconds). The worker writes to a block of the heap once; the
//   block goes back to the allocator just before the main window is shown, so the paint finds
//   its memory already mapped. A first, smaller block goes back before the splash window, for the
//   splash and the start-up steps.
//
// Create it first thing in main(), before the application object.
class StartupWarmUp
{
public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    // Returns once the font configuration is loaded. Call before the first widget that measures
    // text; loading it at the same time from two threads would do the work twice.
    void waitForFonts();
    // Hands the first touched block to the allocator once the worker has touched it. Call just
    // before the splash window is built.
    void releaseSplashMemory();
    // Waits for the worker and hands the rest of the touched memory to the allocator. Call just
    // before the main window is shown; later calls of either do nothing.
    void releaseMemory();
    // Gives the allocator back its usual limits once the first paint is done, so that the rest
    // of the run keeps glibc's own behaviour. Later calls do nothing.
    void restoreAllocator();

    // Whether this build touches memory at all: only with glibc's allocator, which keeps freed
    // blocks for reuse as asked; not under a sanitizer's allocator.
    static bool TouchesMemory();

    // Each trick can be left out for measuring it: TOLVANE_WARMUP_OFF lists the ones to leave
    // out, separated by commas ("fonts", "memory"). Read before the first use.
    static bool Enabled(const char* trick);

    // The blocks the worker touches: the splash window's pixel buffer and the memory of the
    // start-up steps; the main window's pixel buffer at its default size with room for the
    // caches of its first paint.
    static constexpr std::size_t kSplashBytes = std::size_t(1) << 20;
    static constexpr std::size_t kWindowBytes = std::size_t(4) << 20;

private:
    char* m_splashMemory = nullptr;
    char* m_windowMemory = nullptr;
    bool m_heapTuned = false;
    std::future<void> m_fonts;
    std::future<void> m_splashTouched;
    std::thread m_worker;
};

} // namespace tolvane
