#include "records/builtin_templates.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace mosk::records {

namespace {

Json text_node(const std::string& text) { return Json{{"type", "text"}, {"text", text}}; }

Json paragraph(const std::string& text) {
  Json p{{"type", "paragraph"}};
  if (!text.empty()) p["content"] = Json::array({text_node(text)});
  return p;
}

Json heading(int level, const std::string& text) {
  return Json{{"type", "heading"}, {"attrs", {{"level", level}}}, {"content", Json::array({text_node(text)})}};
}

Json cell(const char* type, const std::string& text) {
  return Json{{"type", type},
              {"attrs", {{"colspan", 1}, {"rowspan", 1}, {"colwidth", nullptr}}},
              {"content", Json::array({paragraph(text)})}};
}

Json table_row(const char* cell_type, std::initializer_list<const char*> texts) {
  Json cells = Json::array();
  for (const char* t : texts) cells.push_back(cell(cell_type, t));
  return Json{{"type", "tableRow"}, {"content", cells}};
}

std::string folgebrev_body() {
  Json content = Json::array();
  content.push_back(heading(1, "Følgebrev til søknad om tillatelse til tiltak"));
  for (const char* line : {"Til: [kommune]", "Gjelder: [adresse], gnr. [gnr] bnr. [bnr]", "Tiltakshaver: [navn]",
                           "Ansvarlig søker: [navn/foretak]"})
    content.push_back(paragraph(line));
  content.push_back(heading(2, "Tiltaksbeskrivelse"));
  content.push_back(paragraph("[Beskriv tiltaket: hva som skal bygges eller endres, og hvor på eiendommen.]"));
  content.push_back(heading(2, "Arealer"));
  content.push_back(Json{{"type", "table"},
                         {"content", Json::array({table_row("tableHeader", {"Post", "Eksisterende", "Nytt/endret", "Sum"}),
                                                  table_row("tableCell", {"BRA (m²)", "", "", ""}),
                                                  table_row("tableCell", {"BYA (m²)", "", "", ""}),
                                                  table_row("tableCell", {"Parkeringsplasser", "", "", ""})})}});
  const std::pair<const char*, const char*> sections[] = {
      {"Plangrunnlag", "[Gjeldende plan og formål, og hvordan tiltaket forholder seg til planen.]"},
      {"Dispensasjoner", "[Eventuelle søknader om dispensasjon, med begrunnelse.]"},
      {"Nabovarsel", "[Når nabovarsel ble sendt, og eventuelle merknader med kommentarer.]"},
      {"Ansvarsrett", "[Foretak som erklærer ansvarsrett, med funksjon og tiltaksklasse.]"},
      {"Uavhengig kontroll", "[Om uavhengig kontroll er obligatorisk, og for hvilke områder.]"},
      {"Bekreftelse på oppfyllelse av TEK17",
       "[Bekreftelse på at tiltaket prosjekteres og utføres i samsvar med byggteknisk forskrift.]"},
  };
  for (const auto& [title, text] : sections) {
    content.push_back(heading(2, title));
    content.push_back(paragraph(text));
  }
  content.push_back(paragraph("Med vennlig hilsen"));
  content.push_back(paragraph("[navn, rolle]"));
  return json::to_text(Json{{"type", "doc"}, {"content", content}});
}

std::vector<TemplateProduct> renovation_products() {
  struct Room {
    const char* room;
    std::initializer_list<std::pair<const char*, const char*>> products;
  };
  const Room rooms[] = {
      {"Bathroom",
       {{"Floor tiles", "tile_stone"},
        {"Wall tiles", "tile_stone"},
        {"Washbasin", "sanitaryware"},
        {"Basin mixer", "sanitary_fittings"},
        {"Toilet", "sanitaryware"},
        {"Shower set", "sanitary_fittings"},
        {"Vanity unit", "joinery_millwork"},
        {"Mirror cabinet lighting", "lighting"}}},
      {"Hall", {{"Flooring", "flooring"}, {"Wardrobe", "joinery_millwork"}, {"Ceiling light", "lighting"}}},
      {"Kitchen",
       {{"Kitchen cabinets", "joinery_millwork"},
        {"Worktop", "tile_stone"},
        {"Kitchen sink", "sanitaryware"},
        {"Kitchen tap", "sanitary_fittings"},
        {"Oven", "appliances"},
        {"Hob", "appliances"},
        {"Extractor hood", "appliances"},
        {"Splashback", "tile_stone"}}},
      {"Living Room", {{"Flooring", "flooring"}, {"Wall paint", "paint_wall_finishes"}, {"Pendant light", "lighting"}}},
      {"Bedroom", {{"Flooring", "flooring"}, {"Wardrobe doors", "doors"}, {"Curtains", "textiles_upholstery"}}},
      {"Exterior", {{"Front door", "doors"}}},
  };
  std::vector<TemplateProduct> out;
  for (const Room& r : rooms)
    for (const auto& [name, category] : r.products) out.push_back(TemplateProduct{name, r.room, category});
  return out;
}

template <class T>
std::vector<DocumentTemplateSummary> with_builtins(const std::vector<T>& builtins, const std::vector<T>& user) {
  std::vector<DocumentTemplateSummary> out;
  for (const T& t : builtins) out.push_back(summary_of(t));
  for (const T& t : user) out.push_back(summary_of(t));
  return out;
}

}  // namespace

const std::vector<DocumentTemplate>& builtin_document_templates() {
  static const std::vector<DocumentTemplate> templates = {
      {"builtin:folgebrev", "Følgebrev",
       "Standard byggesak følgebrev - SAK10-shaped sections (tiltaksbeskrivelse through TEK17-bekreftelse).", "1.",
       folgebrev_body(), true}};
  return templates;
}

const std::vector<Template>& builtin_project_templates() {
  static const std::vector<Template> templates = {
      {"builtin:renovation", "Interior Renovation",
       "Standard Nordic interior renovation \u2014 6 rooms, 26 placeholder products. Rooms match the built-in prefix "
       "table (B, H, K, LR, BR, EX).",
       renovation_products(), true}};
  return templates;
}

std::vector<DocumentTemplateSummary> document_template_list(const std::vector<FolderFile>& files) {
  return with_builtins(builtin_document_templates(), list_user_document_templates(files));
}

std::vector<DocumentTemplateSummary> project_template_list(const std::vector<FolderFile>& files) {
  return with_builtins(builtin_project_templates(), list_user_project_templates(files));
}

const DocumentTemplate* find_builtin_document_template(std::string_view id) {
  for (const auto& t : builtin_document_templates())
    if (t.id == id) return &t;
  return nullptr;
}

const Template* find_builtin_project_template(std::string_view id) {
  for (const auto& t : builtin_project_templates())
    if (t.id == id) return &t;
  return nullptr;
}

}  // namespace mosk::records
