// The names a model header needs to declare a record's table, without the
// table machinery: `static const json::Record<T>& record();`. Sources that
// read or write records include cw/core/records.hpp.
#pragma once

namespace cw::json {

template <typename R>
class Record;

template <typename T>
struct Codec;

template <typename E>
struct EnumTexts;

}  // namespace cw::json
