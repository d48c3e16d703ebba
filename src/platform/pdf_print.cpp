/*
 * A one-shot channel: send() stores the message and the last sender's token sets `closed`, each
 * under the shared mutex before notifying, so wait() wakes on whichever comes first.
 */
#include "platform/pdf_print.h"

namespace mosk::platform {

namespace detail {
PdfSenderToken::~PdfSenderToken() {
  {
    std::lock_guard lock(state->mutex);
    state->closed = true;
  }
  state->cv.notify_all();
}
}  // namespace detail

void PdfPrintSender::send(PdfPrintMessage message) {
  auto& state = *token_->state;
  {
    std::lock_guard lock(state.mutex);
    if (state.message) return;
    state.message = std::move(message);
  }
  state.cv.notify_all();
}

std::pair<PdfPrintReceiver, PdfPrintSender> PdfPrintReceiver::open() {
  auto state = std::make_shared<detail::PdfChannelState>();
  auto token = std::make_shared<detail::PdfSenderToken>(state);
  return {PdfPrintReceiver(std::move(state)), PdfPrintSender(std::move(token))};
}

std::optional<PdfPrintMessage> PdfPrintReceiver::wait() {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->message.has_value() || state_->closed; });
  // A message sent before the close still comes back; it is copied, so a second wait() returns it
  // again at once.
  return state_->message;
}

}  // namespace mosk::platform
