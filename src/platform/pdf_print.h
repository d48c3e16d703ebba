#pragma once
// Printing the page a window shows to a PDF file. A command hands the shell a
// PdfPrintJob; the shell runs it on the window's own thread and reports back
// with exactly one message on the job's channel, or closes the channel
// unanswered when the job ends without one (the webview went away). Board
// export and the print preview share this seam.
//
// The page of every job: the size given, no margins of the printer's own (a
// page's @page margins print as the page sets them), backgrounds printed,
// no header or footer.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mosk::platform {

// The text of a shell that cannot print a window to PDF itself; the
// interface answers it by opening its own print dialog.
inline constexpr std::string_view kNativePdfUnsupported = "native-pdf-unsupported";

// The one message of a print job.
struct PdfPrintMessage {
  enum class Kind {
    SetupFailed,  // nothing was printed; `failure` names the step
    Finished,     // the engine is done: success without `failure`
  };
  Kind kind = Kind::Finished;
  std::optional<std::string> failure;
  bool operator==(const PdfPrintMessage&) const = default;
};

namespace detail {
struct PdfChannelState {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<PdfPrintMessage> message;  // REQUIRES: mutex
  bool closed = false;                     // REQUIRES: mutex
};
// Closes the channel when the last copy of a sender lets go of it.
struct PdfSenderToken {
  std::shared_ptr<PdfChannelState> state;
  explicit PdfSenderToken(std::shared_ptr<PdfChannelState> s) : state(std::move(s)) {}
  ~PdfSenderToken();
  PdfSenderToken(const PdfSenderToken&) = delete;
  PdfSenderToken& operator=(const PdfSenderToken&) = delete;
};
}  // namespace detail

// The sending end, held by the job and its completion handler (copies share
// one channel). Only the first message sent counts; later ones are dropped.
// Safe from any thread.
class PdfPrintSender {
 public:
  void setup_failed(std::string text) { send({PdfPrintMessage::Kind::SetupFailed, std::move(text)}); }
  void finished(std::optional<std::string> failure) { send({PdfPrintMessage::Kind::Finished, std::move(failure)}); }
  void send(PdfPrintMessage message);

 private:
  friend class PdfPrintReceiver;
  explicit PdfPrintSender(std::shared_ptr<detail::PdfSenderToken> token) : token_(std::move(token)) {}
  std::shared_ptr<detail::PdfSenderToken> token_;
};

// The waiting end.
class PdfPrintReceiver {
 public:
  // A fresh channel: its receiver, and the sender to put into the job.
  static std::pair<PdfPrintReceiver, PdfPrintSender> open();
  // Blocks until the message arrives or every sender is gone; none when the
  // channel closed without a message.
  std::optional<PdfPrintMessage> wait();

 private:
  explicit PdfPrintReceiver(std::shared_ptr<detail::PdfChannelState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::PdfChannelState> state_;
};

struct PdfPrintJob {
  PdfPrintSender sender;
  std::filesystem::path path;  // the file the engine writes
  double page_width_in = 0;
  double page_height_in = 0;
};

}  // namespace mosk::platform
