// The one error value of a failed system call or file operation: what was
// being done, on which path (may be empty), and the error code.
//
// Codes come from errno (the system category) or, for refusals the program
// makes itself (a symbolic link where a file was wanted, a named pipe, a name
// that leaves its folder), from file_category(). Plain value; any thread.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace cw {

struct SysError {
  std::string context;  // "open", "rename", "start /usr/bin/ffmpeg", …
  std::error_code code;
  std::filesystem::path path{};  // the file or folder, when there is one

  // "{context} {path}: {message}"; the parts that are empty are left out
  // ("{context}: {message}", or the message alone).
  [[nodiscard]] std::string to_string() const;
  // The code's text alone: os_error_text() of an errno value, else the
  // refusal's message ("not a regular file").
  [[nodiscard]] std::string cause_text() const;
  [[nodiscard]] bool is_broken_pipe() const;
  // The errno value of a system-category code, else 0.
  [[nodiscard]] int errno_value() const;
  friend bool operator==(const SysError&, const SysError&) = default;
};

// The error of the failed call that set `err` (errno by default). Every
// SysError made from errno is made here.
SysError sys_error(std::string context, std::filesystem::path path = {}, int err = errno);
// The same as a code alone, for callers that keep their own context.
std::error_code errno_code(int err = errno);
// "{the system's text} (os error {err})": every errno shown with its number
// is shown in this form.
std::string os_error_text(int err);

// Refusals made by the file layer itself.
enum class FileErrc {
  not_regular_file = 1,  // a named pipe, device, socket or folder where a file was wanted
  symbolic_link,         // a symbolic link that is not followed
  outside_folder,        // a name that would leave its folder
  invalid_name,          // a name that cannot be a file name here
};
const std::error_category& file_category();
std::error_code make_error_code(FileErrc e);
// A refusal of the file layer, with its code from file_category().
SysError file_error(std::string context, std::filesystem::path path, FileErrc e);

}  // namespace cw

template <>
struct std::is_error_code_enum<cw::FileErrc> : std::true_type {};
