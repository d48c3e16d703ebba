/*
 * Runs the string catalogues through their lookups and pins what callers get back. load_strings
 * gives the strings for a language code, translate looks a key up in them and returns the caller's
 * fallback when it is absent, and parse_catalogue and english_catalogue are checked on raw JSON
 * text.
 */
#include "i18n/i18n.h"

#include <gtest/gtest.h>

namespace mosk::i18n {
namespace {

TEST(Catalogues, TemplateItemNamesInEachLanguage) {
  // The riba row expects the English text from all three languages, so it must come back as text
  // and not as the "?" fallback.
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"schedule.template.fitout.item.a1", "Site setup", "Instalação do canteiro", "Riggetablering"},
      {"schedule.template.norway.item.m3", "Permission to start work", "Autorização para iniciar a obra",
       "Igangsettingstillatelse"},
      {"schedule.template.permit.item.m4", "Completion sign-off", "Conclusão da obra", "Ferdigstillelse"},
      {"schedule.template.riba.item.s1", "Stage 1: Preparation & Briefing", "Stage 1: Preparation & Briefing",
       "Stage 1: Preparation & Briefing"},
  };
  auto en = load_strings("en"), pt = load_strings("pt-BR"), nb = load_strings("nb");
  for (auto [key, english, portuguese, norwegian] : cases) {
    EXPECT_EQ(translate(en, key, "?"), english);
    EXPECT_EQ(translate(pt, key, "?"), portuguese);
    EXPECT_EQ(translate(nb, key, "?"), norwegian);
  }
  EXPECT_EQ(en.size(), 45u);
  EXPECT_EQ(pt.size(), 45u);
  EXPECT_EQ(nb.size(), 45u);
}

TEST(Catalogues, OnlyTheExactCodesSelectAnOverlay) {
  // Codes match exactly, with no case folding and no step from a region to its language or back:
  // pt and nb-NO both give the English text.
  for (const char* code : {"en", "", "PT-BR", "pt-br", "pt", "NB", "nb-NO", "xx"})
    EXPECT_EQ(translate(load_strings(code), "schedule.template.fitout.item.a2", "?"), "Demolition") << code;
}

TEST(Catalogues, MissingKeysGiveTheFallback) {
  auto pt = load_strings("pt-BR");
  EXPECT_EQ(translate(pt, "schedule.template.fitout.item.zz", "Custom"), "Custom");
  EXPECT_EQ(translate(pt, "Schedule.template.fitout.item.a1", ""), "");
  EXPECT_EQ(translate(pt, " schedule.template.fitout.item.a1", "x"), "x");
}

TEST(Catalogues, CarriedLayoutAndStrictParsing) {
  auto doc = english_catalogue();
  EXPECT_TRUE(doc.starts_with("{\r\n  \"schedule.template."));
  EXPECT_TRUE(doc.ends_with("\r\n}\r\n"));
  EXPECT_EQ(parse_catalogue(R"({"a":"x"} )").size(), 1u);
  // One value that is not a string empties the whole result; the good entry a is not kept.
  EXPECT_TRUE(parse_catalogue(R"({"a":"x","b":1})").empty());
  EXPECT_TRUE(parse_catalogue(R"({"a":"x"} x)").empty());
  EXPECT_TRUE(parse_catalogue("\xEF\xBB\xBF{}").empty());
}

}  // namespace
}  // namespace mosk::i18n
