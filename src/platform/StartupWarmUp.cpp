#include "StartupWarmUp.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#if TOLVANE_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_SANITIZED_HEAP 1
#endif

#if defined(__GLIBC__) && !defined(TOLVANE_SANITIZED_HEAP)
#include <malloc.h>
#include <unistd.h>
#define TOLVANE_TOUCH_HEAP 1
#endif

namespace tolvane {

namespace {

#if TOLVANE_TOUCH_HEAP
// Blocks up to this size come from the heap instead of a mapping of their own, so that the
// window's pixel buffer reuses the touched block. glibc raises its own threshold this far after
// the first large block is freed; this only does it from the start.
constexpr int kHeapBlockLimit = 8 << 20;
// Free memory the heap keeps instead of returning it, so the block is not given back unused.
constexpr int kHeapKeep = 16 << 20;

// glibc's own starting values of both limits.
constexpr int kDefaultBlockLimit = 128 << 10;
constexpr int kDefaultKeep = 128 << 10;
#endif

bool TuneHeap()
{
#if TOLVANE_TOUCH_HEAP
    return mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit) == 1 &&
           mallopt(M_TRIM_THRESHOLD, kHeapKeep) == 1;
#else
    return false;
#endif
}

void RestoreHeap()
{
#if TOLVANE_TOUCH_HEAP
    mallopt(M_MMAP_THRESHOLD, kDefaultBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kDefaultKeep);
    malloc_trim(0);
#endif
}

void Touch(char* memory, std::size_t size)
{
#if TOLVANE_TOUCH_HEAP
    if (!memory)
        return;
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t step = page > 0 ? std::size_t(page) : 4096;
    volatile char* bytes = memory;
    for (std::size_t i = 0; i < size; i += step)
        bytes[i] = 0;
#else
    (void)memory;
    (void)size;
#endif
}

void LoadFontConfiguration()
{
#if TOLVANE_HAVE_FONTCONFIG
    FcInit();
#endif
}

} // namespace

bool StartupWarmUp::TouchesMemory()
{
#if TOLVANE_TOUCH_HEAP
    return true;
#else
    return false;
#endif
}

bool StartupWarmUp::Enabled(const char* trick)
{
    const char* off = std::getenv("TOLVANE_WARMUP_OFF");
    if (!off)
        return true;
    const std::string_view list(off), name(trick);
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (list.substr(start, end - start) == name)
            return false;
        start = end + 1;
    }
    return true;
}

StartupWarmUp::StartupWarmUp()
{
    const bool fonts = Enabled("fonts");
    if (Enabled("memory") && TuneHeap()) {
        m_heapTuned = true;
        m_splashMemory = static_cast<char*>(std::malloc(kSplashBytes));
        m_windowMemory = static_cast<char*>(std::malloc(kWindowBytes));
    }
    if (!fonts && !m_heapTuned)
        return;
    std::promise<void> fontsLoaded, splash;
    m_fonts = fontsLoaded.get_future();
    m_splashTouched = splash.get_future();
    try {
        m_worker =
            std::thread([fonts, fontsLoaded = std::move(fontsLoaded), splash = std::move(splash),
                         splashMemory = m_splashMemory, windowMemory = m_windowMemory]() mutable {
                if (fonts)
                    LoadFontConfiguration();
                fontsLoaded.set_value();
                Touch(splashMemory, kSplashBytes);
                splash.set_value();
                Touch(windowMemory, kWindowBytes);
            });
    } catch (const std::system_error&) {
        // No thread to spare: Qt loads the fonts itself when it first needs them, and the memory
        // goes back untouched.
        m_fonts = {};
        m_splashTouched = {};
    }
}

StartupWarmUp::~StartupWarmUp()
{
    releaseMemory();
    restoreAllocator();
}

void StartupWarmUp::restoreAllocator()
{
    if (m_heapTuned)
        RestoreHeap();
    m_heapTuned = false;
}

void StartupWarmUp::waitForFonts()
{
    if (m_fonts.valid())
        m_fonts.wait();
}

void StartupWarmUp::releaseSplashMemory()
{
    if (m_splashTouched.valid())
        m_splashTouched.wait();
    std::free(m_splashMemory);
    m_splashMemory = nullptr;
}

void StartupWarmUp::releaseMemory()
{
    if (m_worker.joinable())
        m_worker.join();
    std::free(m_splashMemory);
    std::free(m_windowMemory);
    m_splashMemory = m_windowMemory = nullptr;
}

} // namespace tolvane
