/*
 * Gathers the product name, room and alternative in one object, then sorts its keys before
 * writing.
 */
#include "records/summary_request.h"

#include "json/text_reader.h"
#include "json/writer.h"

namespace mosk::records {

std::string summary_request_body(const std::string& product_name, const std::optional<std::string>& room,
                                 const ChosenAlternative& alt) {
  Json body = Json::object();
  body["productName"] = product_name;
  // An empty room string is still written; only none is left out.
  if (room) body["room"] = *room;
  body["chosenAlternative"] = json::to_value(alt);
  json::sort_keys(body);
  return json::to_text(body);
}

}  // namespace mosk::records
