#pragma once
// Interface language: the user's choice kept in "lang.txt", and the message
// catalogues the backend uses for the few texts it writes into project data.
// Codes are compared byte for byte: "pt-BR" and "nb" select their catalogue
// over the English base; every other code means English.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/shell.h"

namespace mosk::i18n {

inline constexpr std::string_view kLangFileName = "lang.txt";

using Strings = std::unordered_map<std::string, std::string>;

// The English texts with the language's texts over them. A catalogue that
// fails to parse contributes nothing. Never fails; built afresh on each call,
// so callers build it once per operation.
Strings load_strings(std::string_view lang);

// The key's text, or the fallback when the map lacks the key.
std::string translate(const Strings& strings, std::string_view key, std::string_view fallback);

// Writes `lang` as it is (no line end) to "lang.txt" in the configuration
// folder, creating the folder first. Throws std::runtime_error with the
// system's text.
void store_language(const platform::Shell& shell, std::string_view lang);

// The catalogue documents the program carries.
std::string_view english_catalogue();
std::string_view portuguese_catalogue();
std::string_view norwegian_catalogue();

// Parses a catalogue: a flat JSON object of strings; anything else is empty.
Strings parse_catalogue(std::string_view document);

}  // namespace mosk::i18n
