#pragma once
// The bounded wait for a print job's one message (platform/pdf_print.h). A
// webview that never reports would otherwise hold its command forever. Board
// export and the print preview wait through this.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/pdf_print.h"

namespace mosk::platform {

// The failure texts of a wait that ends without a message.
inline constexpr std::string_view kPdfChannelDropped = "PDF export channel dropped";
inline constexpr std::string_view kPdfTimedOut = "PDF export timed out";
// How long a command waits for its print unless tests say otherwise.
inline constexpr std::chrono::milliseconds kPdfPrintLimit = std::chrono::seconds(120);

// The limit the commands wait for; tests shorten it. Safe from any thread.
std::chrono::milliseconds pdf_print_limit();
void set_pdf_print_limit(std::chrono::milliseconds limit);

// Waits at most `limit` for the job's message: the message, or else the
// failure text (kPdfChannelDropped when every sender went without one,
// kPdfTimedOut). A job that outlives the wait may still write its file:
// when it ends at last (message or no message), `late` runs, on a thread of
// its own, to remove what it wrote.
std::variant<PdfPrintMessage, std::string> wait_for_print(PdfPrintReceiver receiver, std::chrono::milliseconds limit,
                                                          std::function<void()> late);

}  // namespace mosk::platform
