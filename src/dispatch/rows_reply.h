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

// The JSON array of every record that `visit` hands to the emitter it is
// given, in order, as the whole answer: for a list read by a rule of its own
// rather than by one statement. Each call site keeps its own last size.
//
//   return list_reply([&](auto&& emit) { for_each_thing(c, emit); });
template <class Visit>
Json list_reply(Visit&& visit) {
  static std::atomic<size_t> last_size{0};  // of this kind of list
  return platform::reply::write_json_text_like(last_size, [&](json::Writer& w) {
    w.begin_array();
    visit([&](const auto& record) {
      w.element();
      json::write_to(w, record);
    });
    w.end_array();
  });
}

// The JSON array of read(row) for every row of the query, in row order, as
// the whole answer.
template <class Read, class... A>
Json rows_reply(db::Connection& conn, std::string_view sql, Read&& read, const A&... args) {
  return list_reply([&](auto&& emit) {
    auto st = conn.prepare(sql);
    st.bind_all(args...);
    while (st.step()) emit(read(st));
  });
}

}  // namespace mosk::dispatch
