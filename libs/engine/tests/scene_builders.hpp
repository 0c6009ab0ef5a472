// The engine tests name the shared record builders as their own.
#pragma once

#include "cw/testing/records.hpp"

namespace cw::engine::testing {

using namespace cw::testing;

}  // namespace cw::engine::testing
