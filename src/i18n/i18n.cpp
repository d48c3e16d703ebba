/*
 * Builds the message table for a language and saves the chosen code to disk. load_strings parses
 * the English catalogue and lays at most one other over it, translate looks keys up in the result,
 * and store_language works apart from both.
 */
#include "i18n/i18n.h"

#include <map>
#include <stdexcept>

#include "json/record.h"
#include "util/files.h"

namespace mosk::i18n {

Strings parse_catalogue(std::string_view document) {
  try {
    auto members = json::read_text<std::map<std::string, std::string>>(document);
    return Strings(members.begin(), members.end());
  } catch (const std::exception&) {
    return {};
  }
}

Strings load_strings(std::string_view lang) {
  Strings strings = parse_catalogue(english_catalogue());
  std::string_view overlay;
  if (lang == "pt-BR") overlay = portuguese_catalogue();
  else if (lang == "nb") overlay = norwegian_catalogue();
  else return strings;
  // Replaces texts key by key, so a key the overlay lacks keeps its English text.
  for (auto& [key, text] : parse_catalogue(overlay)) strings[key] = std::move(text);
  return strings;
}

std::string translate(const Strings& strings, std::string_view key, std::string_view fallback) {
  auto it = strings.find(std::string(key));
  return it != strings.end() ? it->second : std::string(fallback);
}

void store_language(const platform::Shell& shell, std::string_view lang) {
  const auto& dir = shell.config_dir();
  if (auto ec = create_private_dirs(dir)) throw std::runtime_error(ec.message());
  try {
    write_file_atomic(dir / kLangFileName, lang, FileAccess::Private);
  } catch (const std::system_error& e) {
    // Rethrown with the error code's message alone, without the context that what() may add.
    throw std::runtime_error(e.code().message());
  }
}

}  // namespace mosk::i18n
