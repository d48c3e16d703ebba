#pragma once
// Reading permit rows: one row or every row of a statement, each mapped by
// the caller's row reader. Arguments bind to ?1, ?2 ... in order.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"

namespace mosk::byggesak {

// The first row; db::NoRowsError when there is none.
template <class Map, class... A>
auto one_row(db::Connection& conn, std::string_view sql, Map map, const A&... args) {
  auto st = conn.prepare(sql);
  st.bind_all(args...);
  if (!st.step()) throw db::NoRowsError();
  return map(st);
}

// The first column as text; the reader of id lists.
inline std::string text_at_0(const db::Statement& st) { return st.get_text(0); }

template <class Map, class... A>
auto all_rows(db::Connection& conn, std::string_view sql, Map map, const A&... args) {
  auto st = conn.prepare(sql);
  st.bind_all(args...);
  std::vector<decltype(map(st))> out;
  while (st.step()) out.push_back(map(st));
  return out;
}

}  // namespace mosk::byggesak
