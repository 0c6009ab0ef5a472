#include "cw/core/log.hpp"
#include "export/export_window.hpp"

namespace cw::studio {

// Stands in until the shell's file-manager functions are built.
void reveal_file(const std::filesystem::path& file) {
  log::info("showing {} in the file manager is not available in this build yet", file.string());
}

}  // namespace cw::studio
