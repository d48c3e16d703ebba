#include "platform/pdf_print_wait.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mosk::platform {

namespace {

std::atomic<std::chrono::milliseconds::rep> limit_ms{kPdfPrintLimit.count()};

// What the waiter thread and the waiting command share.
struct Outcome {
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;                     // REQUIRES: mutex
  std::optional<PdfPrintMessage> message;  // REQUIRES: mutex
  bool gave_up = false;                   // the command stopped waiting; REQUIRES: mutex
};

}  // namespace

std::chrono::milliseconds pdf_print_limit() { return std::chrono::milliseconds(limit_ms.load()); }
void set_pdf_print_limit(std::chrono::milliseconds limit) { limit_ms = limit.count(); }

std::variant<PdfPrintMessage, std::string> wait_for_print(PdfPrintReceiver receiver, std::chrono::milliseconds limit,
                                                          std::function<void()> late) {
  auto outcome = std::make_shared<Outcome>();
  // The channel's own wait has no limit: it runs on a thread that outlives
  // the command when the job does, and cleans up after the job then.
  std::thread([outcome, receiver = std::move(receiver), late = std::move(late)]() mutable {
    auto message = receiver.wait();
    bool gave_up = false;
    {
      std::lock_guard lock(outcome->mutex);
      outcome->ended = true;
      outcome->message = std::move(message);
      gave_up = outcome->gave_up;
    }
    outcome->cv.notify_all();
    if (gave_up && late) late();
  }).detach();

  std::unique_lock lock(outcome->mutex);
  if (!outcome->cv.wait_for(lock, limit, [&] { return outcome->ended; })) {
    outcome->gave_up = true;
    return std::string(kPdfTimedOut);
  }
  if (outcome->message) return *outcome->message;
  return std::string(kPdfChannelDropped);
}

}  // namespace mosk::platform
