#pragma once
// A list answered straight from its rows: each row is read into its record
// and written as JSON text at once, so no list of records is ever held and
// no tree is built. The text is what json::to_text of the list of records
// would give, and it is answered as ready text (platform/reply.h), written
// into a kept buffer with the room the list took last time made up front; a
// body of read_reply() returns it as it is.
//
//   return dispatch::read_reply(ctx, [](db::Connection& c) {
//     return dispatch::rows_reply(c, list_all_sql(), map_product_row);
//   });
#include <atomic>
#include <string_view>

#include "db/sqlite.h"
#include "json/record.h"
#include "json/value.h"
#include "platform/reply.h"

namespace mosk::dispatch {

// The JSON array of read(row) for every row of the query, in row order, as
// the whole answer.
template <class Read, class... A>
Json rows_reply(db::Connection& conn, std::string_view sql, Read&& read, const A&... args) {
  static std::atomic<size_t> last_size{0};  // of this kind of list
  return platform::reply::write_json_text_like(last_size, [&](json::Writer& w) {
    auto st = conn.prepare(sql);
    st.bind_all(args...);
    w.begin_array();
    while (st.step()) {
      w.element();
      json::write_to(w, read(st));
    }
    w.end_array();
  });
}

}  // namespace mosk::dispatch
