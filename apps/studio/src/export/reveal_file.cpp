#include "cw/platform/shell.hpp"
#include "export/export_window.hpp"
#include "pieces/os_helpers.hpp"

namespace cw::studio {

void reveal_file(const std::filesystem::path& file) {
  // One opener for the program's life: it keeps its children until they end.
  static platform::LinkOpener opener;
  reveal_in_file_manager(opener, file);
}

}  // namespace cw::studio
