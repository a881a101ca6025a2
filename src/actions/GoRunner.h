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
    std::function<void()> decryptAnyway;      // GO again, decrypting without integrity protection
    // After a decryption's verdict: the text is on the clipboard; offer the viewer.
    std::function<void(bool encrypted)> offerClipboardViewer;
};

void RunGo(AppContext& ctx, const GoRequest& request, const GoPage& page);

} // namespace tolvane
