#pragma once
// Each record's reading and writing compiled once, in one source, instead of
// in every source that reads or writes it. A records header lists its records
// (and tagged variants) in a list macro and declares them at its end, outside
// any namespace:
//
//   #define MOSK_PRODUCTS_RECORDS(X) X(mosk::records::Product) X(mosk::records::MatrixRow)
//   MOSK_PRODUCTS_RECORDS(MOSK_JSON_RECORD_EXTERN)
//
// and one source next to it compiles them:
//
//   #include "records/products.h"
//   MOSK_PRODUCTS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
//
// A record left out of the lists is compiled where it is used, as before.
#include "json/record.h"

#define MOSK_JSON_RECORD_EXTERN(T) \
  extern template void mosk::json::detail::read_text_of<T>(mosk::json::TextReader&, T&); \
  extern template T mosk::json::detail::read_value_of<T>(const mosk::Json&); \
  extern template void mosk::json::detail::write_text_of<T>(mosk::json::Writer&, const T&);

#define MOSK_JSON_RECORD_INSTANCE(T) \
  template void mosk::json::detail::read_text_of<T>(mosk::json::TextReader&, T&); \
  template T mosk::json::detail::read_value_of<T>(const mosk::Json&); \
  template void mosk::json::detail::write_text_of<T>(mosk::json::Writer&, const T&);
