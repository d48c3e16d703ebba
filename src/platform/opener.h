#pragma once
// The opener: shows an address in the user's default browser and does not
// wait for it. Chosen once at start-up, like the credential store: every
// instance of the program, also one with a configuration folder of its own,
// hands addresses to the desktop (desktop_opener.h); a process that
// installs none (the tests) has none: opening logs "[opener] no desktop to
// open ADDRESS on" and fails with that text.
// The interface's `plugin:opener|open_url` and the account's sign-in both
// go through it.
#include <functional>
#include <string>

namespace mosk::platform {

using UrlOpener = std::function<void(const std::string& address)>;

// Makes `opener` the process's opener (none: back to logging only) and
// returns the one it replaces. Safe from any thread.
UrlOpener install_url_opener(UrlOpener opener);

// Opens the address with the installed opener; throws std::runtime_error
// with the reason when it cannot be opened ("no desktop to open ADDRESS
// on" without an opener).
void open_url(const std::string& address);

}  // namespace mosk::platform
