/*
 * Builds the built-in templates and serves them through lists and look-ups. Small helpers make
 * JSON nodes, folgebrev_body joins them into one stored text, and renovation_products flattens a
 * table of rooms. Both results go into function-local static vectors, filled on the first call and
 * kept until the program ends. The list functions and the finders go through those same vectors,
 * so the pointers handed out stay valid.
 */
#include "records/builtin_templates.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace mosk::records {

namespace {

Json text_node(const std::string& text) { return Json{{"type", "text"}, {"text", text}}; }

// An empty text leaves out "content" altogether instead of adding a text node with nothing in it.
// The blank table cells rely on this.
Json paragraph(const std::string& text) {
  Json p{{"type", "paragraph"}};
  if (!text.empty()) p["content"] = Json::array({text_node(text)});
  return p;
}

// Unlike paragraph(), this adds a text node even for an empty text, so callers pass a real title.
Json heading(int level, const std::string& text) {
  return Json{{"type", "heading"}, {"attrs", {{"level", level}}}, {"content", Json::array({text_node(text)})}};
}

// The text is wrapped in a paragraph, so even a blank cell has one child node. The type alone
// separates header cells from ordinary ones.
Json cell(const char* type, const std::string& text) {
  return Json{{"type", type},
              {"attrs", {{"colspan", 1}, {"rowspan", 1}, {"colwidth", nullptr}}},
              {"content", Json::array({paragraph(text)})}};
}

Json empty_paragraph() { return Json{{"type", "paragraph"}}; }

// Empty texts still produce cells, which keeps each row as wide as the header: "BRA (m²)" and
// three blanks give four cells.
Json table_row(const char* cell_type, std::initializer_list<const char*> texts) {
  Json cells = Json::array();
  for (const char* t : texts) cells.push_back(cell(cell_type, t));
  return Json{{"type", "tableRow"}, {"content", cells}};
}

// The 24 top-level nodes of the cover letter: its addressing lines, then one
// level-2 heading per topic of the application (the interface numbers them),
// each followed by room to write, the floor-area table under "Grad av
// utnytting", and the closing. Keys are sorted and the text is compact, so
// the stored content is the same text on every run.
std::string folgebrev_body() {
  Json content = Json::array();
  content.push_back(heading(1, "Følgebrev til søknad om tillatelse til tiltak"));
  for (const char* line : {"Til: [kommune]", "Gjelder: [adresse], gnr. [gnr] bnr. [bnr]", "Tiltakshaver: [navn]",
                           "Ansvarlig søker: [navn/foretak]"})
    content.push_back(paragraph(line));
  content.push_back(empty_paragraph());
  // Adds two nodes per call. The count is 1 title, 4 lines, 1 blank, 6 topics of 2, 4 nodes for
  // the area section and 2 closing lines, 24 in all.
  auto topic = [&](const char* title) {
    content.push_back(heading(2, title));
    content.push_back(empty_paragraph());
  };
  topic("Tiltaksbeskrivelse");
  topic("Redegjørelse for plangrunnlaget");
  // Written out instead of calling topic(), because a label and the table stand between this
  // heading and its blank paragraph.
  content.push_back(heading(2, "Grad av utnytting"));
  content.push_back(paragraph("Arealoppgave:"));
  content.push_back(Json{{"type", "table"},
                         {"content", Json::array({table_row("tableHeader", {"Post", "Eksisterende", "Nytt/endret", "Sum"}),
                                                  table_row("tableCell", {"BRA (m²)", "", "", ""}),
                                                  table_row("tableCell", {"BYA (m²)", "", "", ""}),
                                                  table_row("tableCell", {"Parkeringsplasser", "", "", ""})})}});
  content.push_back(empty_paragraph());
  topic("Estetisk og arkitektonisk redegjørelse");
  topic("Sikkerhet mot naturpåkjenninger");
  topic("Overvannshåndtering");
  topic("Bekreftelse på oppfyllelse av TEK17");
  content.push_back(paragraph("Med vennlig hilsen"));
  content.push_back(paragraph("[navn, rolle]"));
  Json doc{{"type", "doc"}, {"content", content}};
  // Must run before to_text, which writes doc as it stands. Here "type" was given before
  // "content"; sorting puts "content" first.
  json::sort_keys(doc);
  return json::to_text(doc);
}

std::vector<TemplateProduct> renovation_products() {
  struct Room {
    const char* room;
    // The list does not own its pairs. They live as long as the rooms array, so a Room must not be
    // copied out of this function.
    std::initializer_list<std::pair<const char*, const char*>> products;
  };
  // The rooms hold 8, 3, 8, 3, 3 and 1 products, 26 in all. The description in
  // builtin_project_templates() states these totals as fixed text, so change both together.
  const Room rooms[] = {
      {"Bathroom",
       {{"Shower enclosure", "Wet room"},
        {"WC", "Sanitary"},
        {"Sink + tap", "Sanitary"},
        {"Bath / shower base", "Wet room"},
        {"Wall tiles", "Surfaces"},
        {"Floor tiles", "Surfaces"},
        {"Bathroom mirror / cabinet", "Storage"},
        {"Heated towel rail", "Heating"}}},
      {"Hall", {{"Entrance door", "Doors"}, {"Coat storage / wardrobe", "Storage"}, {"Hall flooring", "Surfaces"}}},
      {"Kitchen",
       {{"Kitchen cabinets", "Cabinetry"},
        {"Countertop", "Surfaces"},
        {"Kitchen sink + tap", "Sanitary"},
        {"Hob / cooker", "Appliances"},
        {"Oven", "Appliances"},
        {"Fridge-freezer", "Appliances"},
        {"Extractor hood", "Appliances"},
        {"Kitchen flooring", "Surfaces"}}},
      {"Living Room",
       {{"Living room flooring", "Surfaces"}, {"Sofa", "Furniture"}, {"Pendant / ceiling light", "Lighting"}}},
      {"Bedroom", {{"Bedroom flooring", "Surfaces"}, {"Bed frame + mattress", "Furniture"}, {"Wardrobe", "Storage"}}},
      {"Exterior", {{"Exterior door", "Doors"}}},
  };
  std::vector<TemplateProduct> out;
  // The room goes between the two halves of the pair: {"WC", "Sanitary"} under Bathroom becomes
  // {"WC", "Bathroom", "Sanitary"}.
  for (const Room& r : rooms)
    for (const auto& [name, category] : r.products) out.push_back(TemplateProduct{name, r.room, category});
  return out;
}

// Nothing is merged by id: a user template sharing a built-in id is listed as well, after it.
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

// The loop must bind by reference, since the address returned has to be that of the stored element
// and not of a copy. An id without an exact match gives null.
const DocumentTemplate* find_builtin_document_template(std::string_view id) {
  for (const auto& t : builtin_document_templates())
    if (t.id == id) return &t;
  return nullptr;
}

// Searches project templates only, so "builtin:folgebrev" gives null here.
const Template* find_builtin_project_template(std::string_view id) {
  for (const auto& t : builtin_project_templates())
    if (t.id == id) return &t;
  return nullptr;
}

}  // namespace mosk::records
