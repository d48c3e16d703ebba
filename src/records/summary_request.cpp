#include "records/summary_request.h"

#include "json/text_reader.h"

namespace mosk::records {

namespace {

void sort_keys(Json& v) {
  if (!v.is_object()) return;
  auto& members = v.get_ref<Json::object_t&>();
  json::sort_members(members);
  for (auto& m : members) sort_keys(m.second);
}

}  // namespace

std::string summary_request_body(const std::string& product_name, const std::optional<std::string>& room,
                                 const ChosenAlternative& alt) {
  Json body = Json::object();
  body["productName"] = product_name;
  if (room) body["room"] = *room;
  body["chosenAlternative"] = json::to_value(alt);
  sort_keys(body);
  return json::to_text(body);
}

}  // namespace mosk::records
