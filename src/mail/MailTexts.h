#pragma once

// Language strings of the mail transport's failures and of the mail deliveries.

namespace tolvane {

constexpr int kTextMailFailedThrough = 370; // %1 server, %2 stage
constexpr int kTextMailHandedOver = 371;    // %1 server, %2 stage; may have arrived
constexpr int kTextMailStageConnect = 372;  // then Envelope, Data, Quit in order
constexpr int kTextMailTimedOut = 376;      // %1 seconds
constexpr int kTextMailStopped = 377;
constexpr int kTextMailFileUnreadable = 378; // then the file and the reason
constexpr int kTextMailUntrusted = 379;      // %1 the TLS library's reason

} // namespace tolvane
