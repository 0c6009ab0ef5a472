// Prints the tool catalogue, for the schema check of check_tool_schemas.py.
#include <cstdio>
#include <string>

#include "cw/agent/tool_catalogue.hpp"

int main() {
  std::string text = cw::json::to_pretty(cw::agent::tool_definitions());
  text += '\n';
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
