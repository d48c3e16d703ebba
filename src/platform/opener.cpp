#include "platform/opener.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "util/log.h"

namespace mosk::platform {
namespace {

std::mutex& opener_mutex() {
  static std::mutex m;
  return m;
}
UrlOpener& installed() {
  static UrlOpener opener;  // REQUIRES: opener_mutex()
  return opener;
}

}  // namespace

UrlOpener install_url_opener(UrlOpener opener) {
  std::lock_guard lock(opener_mutex());
  return std::exchange(installed(), std::move(opener));
}

void open_url(const std::string& address) {
  UrlOpener opener;
  {
    std::lock_guard lock(opener_mutex());
    opener = installed();
  }
  if (!opener) {
    // Nothing was shown: a caller that waits on the page must hear why.
    const std::string why = "no desktop to open " + address + " on";
    log_line("opener", why);
    throw std::runtime_error(why);
  }
  opener(address);
}

}  // namespace mosk::platform
