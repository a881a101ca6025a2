#pragma once

// GO carried out: stops the waits in progress, plans the run (GoPlan.h), starts PGP, waits for
// its output and delivers it; every end, refusals and failures included, is told to the user.

#include "GoPlan.h"

#include <functional>

namespace tolvane {

class AppContext;

// What GO borrows from the Actions page.
struct GoPage
{
    bool taglineBox = false;                  // the tagline box is ticked
    std::function<void()> deliverToClipboard; // PGP's output to the clipboard
    std::function<void()> refreshBrowser;     // the file browser shows a new file
    // After a decryption's verdict: the text is on the clipboard; offer the viewer.
    std::function<void(bool encrypted)> offerClipboardViewer;
};

// How a GO ended, for the page to decide what comes next.
enum class GoOutcome
{
    Done, // told to the user, whichever way it went
    // PGP refused to decrypt a message without integrity protection (the result window says
    // so): the page may ask whether to decrypt it anyway and GO again, allowing it.
    RefusedNoIntegrity,
};

GoOutcome RunGo(AppContext& ctx, GoRequest request, const GoPage& page);

} // namespace tolvane
