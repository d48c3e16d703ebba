#pragma once
// How the program's entries look in the Secret Service: the schema
// "app.mosk.zozorud.Credential" with the text attributes "service" and
// "account". Only for code that speaks libsecret itself (the store, and a
// benchmark's bare floor); it needs libsecret's headers.
#include <libsecret/secret.h>

namespace mosk::platform {
const SecretSchema* secret_schema();
}  // namespace mosk::platform
