/*
 * Turns OS error numbers and file faults into std::error_code values and formats them as text.
 * FileCategory words the file faults and maps them to standard conditions, so callers can compare
 * a code with std::errc. A SysError joins such a code to a context and a path, and its methods
 * build messages from the three.
 */
#include "cw/core/sys_error.hpp"

#include <fmt/format.h>

namespace cw {

namespace {

class FileCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "cw.file"; }
  [[nodiscard]] std::string message(int value) const override {
    switch (static_cast<FileErrc>(value)) {
      case FileErrc::not_regular_file:
        return "not a regular file";
      case FileErrc::symbolic_link:
        return "is a symbolic link";
      case FileErrc::outside_folder:
        return "names a file outside its folder";
      case FileErrc::invalid_name:
        return "not a valid file name";
    }
    // Reached for a number outside the enumerators, since an error_code can carry any int.
    return "file error";
  }
  [[nodiscard]] std::error_condition default_error_condition(int value) const noexcept override {
    switch (static_cast<FileErrc>(value)) {
      case FileErrc::not_regular_file:
        return std::errc::invalid_argument;
      case FileErrc::symbolic_link:
        return std::errc::too_many_symbolic_link_levels;
      case FileErrc::outside_folder:
        return std::errc::permission_denied;
      case FileErrc::invalid_name:
        return std::errc::invalid_argument;
    }
    return {value, *this};
  }
};

}  // namespace

std::string os_error_text(int err) {
  return fmt::format("{} (os error {})", errno_code(err).message(), err);
}

std::string SysError::cause_text() const {
  const int err = errno_value();
  return err != 0 ? os_error_text(err) : code.message();
}

std::string SysError::to_string() const {
  // Context "open" and path "a.txt" give "open a.txt: " and then the code's message; empty parts
  // leave no stray space or colon.
  std::string head = context;
  if (!path.empty()) {
    if (!head.empty()) head += ' ';
    head += path.string();
  }
  if (head.empty()) return code.message();
  return fmt::format("{}: {}", head, code.message());
}

bool SysError::is_broken_pipe() const {
  return code == std::error_code(EPIPE, std::system_category());
}

// Only these two categories hold errno numbers. Any other code gives 0, which makes cause_text
// fall back to the plain message.
int SysError::errno_value() const {
  return code.category() == std::system_category() || code.category() == std::generic_category()
             ? code.value()
             : 0;
}

std::error_code errno_code(int err) {
  return {err, std::system_category()};
}

SysError sys_error(std::string context, std::filesystem::path path, int err) {
  return SysError{std::move(context), errno_code(err), std::move(path)};
}

const std::error_category& file_category() {
  // Categories compare by address, so every code must refer to this one instance.
  static const FileCategory category;
  return category;
}

std::error_code make_error_code(FileErrc e) {
  return {static_cast<int>(e), file_category()};
}

SysError file_error(std::string context, std::filesystem::path path, FileErrc e) {
  return SysError{std::move(context), make_error_code(e), std::move(path)};
}

}  // namespace cw
