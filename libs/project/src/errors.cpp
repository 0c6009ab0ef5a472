/*
 * Builds the project's errors and renders them in two forms, a plain one for messages and a
 * structured one for diagnostics. An I/O error carries an IoCause, which is either a bare errno or
 * a message with an errno as its kind. The io_error() overloads bring the different sources of
 * failure to that shape, and the rendering functions then visit the error's variant. Paths are
 * made valid UTF-8 for the plain form and quoted for the other.
 */
#include "cw/project/errors.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cw/core/quoting.hpp"
#include "cw/core/unicode.hpp"

namespace cw::project {
namespace {

// The kind names that the diagnostic form shows for errno values.
const char* kind_name(int code) {
  switch (code) {
    // Not an errno but the kind of a message that has none, as IoCause::of() sets for codes
    // without a matching errno.
    case 0:
      return "Other";
    case E2BIG:
      return "ArgumentListTooLong";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case EBUSY:
      return "ResourceBusy";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case ECONNRESET:
      return "ConnectionReset";
    case EDEADLK:
      return "Deadlock";
    case EDQUOT:
      return "QuotaExceeded";
    case EEXIST:
      return "AlreadyExists";
    case EFBIG:
      return "FileTooLarge";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case EINTR:
      return "Interrupted";
    case EINVAL:
      return "InvalidInput";
    case EISDIR:
      return "IsADirectory";
    case ELOOP:
      return "FilesystemLoop";
    case ENOENT:
      return "NotFound";
    case ENOMEM:
      return "OutOfMemory";
    case ENOSPC:
      return "StorageFull";
    case ENOSYS:
      return "Unsupported";
    case EMLINK:
      return "TooManyLinks";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENETDOWN:
      return "NetworkDown";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case ENOTCONN:
      return "NotConnected";
    case ENOTDIR:
      return "NotADirectory";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case EPIPE:
      return "BrokenPipe";
    case EROFS:
      return "ReadOnlyFilesystem";
    case ESPIPE:
      return "NotSeekable";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case ETIMEDOUT:
      return "TimedOut";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case EXDEV:
      return "CrossesDevices";
    case EINPROGRESS:
      return "InProgress";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    // EWOULDBLOCK has the same value on Linux and macOS, so a case of its own would not compile
    // there.
    case EAGAIN:
      return "WouldBlock";
    default:
      return "Uncategorized";
  }
}

std::string debug_json_error(const json::Error& e) {
  return fmt::format("Error({}, line: {}, column: {})", debug_quoted(e.message), e.line, e.column);
}

}  // namespace

IoCause IoCause::os(int err) {
  return IoCause{SysError{{}, errno_code(err)}, std::nullopt};
}

// The kind is an errno value that only picks the name shown by debug_string(); to_string() shows
// the message alone.
IoCause IoCause::refusal(std::string message, int kind) {
  return IoCause{SysError{{}, errno_code(kind)}, std::move(message)};
}

// An errno is kept as a number and its text is produced when shown. Another code keeps its
// message, and its kind is the errno it maps to, if its default condition is in the generic
// category, else 0. The path in the given error is not carried over, so the caller must store it.
IoCause IoCause::of(const SysError& error) {
  if (int err = error.errno_value()) return os(err);
  std::error_condition kind = error.code.default_error_condition();
  return refusal(error.code.message(), kind.category() == std::generic_category() ? kind.value() : 0);
}

std::string IoCause::to_string() const {
  if (message) return *message;
  // Also an errno of 0 (a call that failed without setting one) keeps its number.
  return os_error_text(error.errno_value());
}

std::string IoCause::debug_string() const {
  const int code = error.errno_value();
  // A message makes the "Custom" form: the refusal of a cursor id, made with EINVAL, shows kind
  // InvalidInput. Without one, ENOENT shows as "Os" with its number and kind NotFound. Doubled
  // braces are fmt's way to print one.
  if (message)
    return fmt::format("Custom {{ kind: {}, error: {} }}", kind_name(code), debug_quoted(*message));
  return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code, kind_name(code),
                     debug_quoted(error.code.message()));
}

// A path is a plain string of bytes on POSIX systems and need not be UTF-8, so it is converted
// before it goes into a message. The result is for display and may no longer name the file.
std::string display_path(const std::filesystem::path& path) {
  return unicode::to_valid_utf8(path.native());
}

ProjectError io_error(std::filesystem::path path, int err) {
  return ProjectError::Io{std::move(path), IoCause::os(err)};
}

ProjectError io_error(std::filesystem::path path, const std::error_code& ec) {
  // The library's own codes are errno values for both of these categories.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return io_error(std::move(path), ec.value());
  }
  // The number of another category would be misread as an errno, so only its text is kept.
  return io_error_message(std::move(path), ec.message());
}

ProjectError io_error(const SysError& error) {
  return io_error(error.path, error);
}

// The given path wins over the one inside the error, which lets a caller name the file the user
// knows instead of the one the call failed on.
ProjectError io_error(std::filesystem::path path, const SysError& error) {
  return ProjectError::Io{std::move(path), IoCause::of(error)};
}

ProjectError io_error_message(std::filesystem::path path, std::string message, int kind) {
  return ProjectError::Io{std::move(path), IoCause::refusal(std::move(message), kind)};
}

ProjectError json_error(std::filesystem::path path, json::Error source) {
  return ProjectError::Json{std::move(path), std::move(source)};
}

std::string ProjectError::to_string() const {
  // The qualifier is needed: inside the member, a plain to_string would find the member itself,
  // which takes no argument.
  return project::to_string(*this);
}
std::string ProjectError::debug_string() const {
  return project::debug_string(*this);
}

std::string to_string(const ProjectError& error) {
  // One overload for each kind of error; std::visit does not compile if a kind added to the
  // variant has none, so both this and the struct in debug_string() must grow with it.
  struct Display {
    std::string operator()(const ProjectError::Io& e) const {
      return fmt::format("I/O error at {}: {}", display_path(e.path), e.source.to_string());
    }
    std::string operator()(const ProjectError::Json& e) const {
      return fmt::format("JSON error in {}: {}", display_path(e.path), e.source.to_string());
    }
    std::string operator()(const ProjectError::NotAPackage& e) const {
      return "not a project package: " + display_path(e.path);
    }
    std::string operator()(const ProjectError::UnsupportedVersion& e) const {
      return "unsupported project version " + e.version;
    }
    std::string operator()(const ProjectError::SuperJson& e) const { return "superjson: " + e.message; }
    std::string operator()(const ProjectError::UnreadableList& e) const {
      return fmt::format("the scene's {} cannot be read: {}", e.key, e.source.to_string());
    }
    std::string operator()(const ProjectError::Cancelled&) const { return "cancelled"; }
  };
  return std::visit(Display{}, error.value);
}

std::string debug_string(const ProjectError& error) {
  struct Debug {
    std::string operator()(const ProjectError::Io& e) const {
      // Quotes the native bytes instead of using display_path(), so the path reaches
      // debug_quoted() unconverted.
      return fmt::format("Io {{ path: {}, source: {} }}", debug_quoted(e.path.native()),
                         e.source.debug_string());
    }
    std::string operator()(const ProjectError::Json& e) const {
      return fmt::format("Json {{ path: {}, source: {} }}", debug_quoted(e.path.native()),
                         debug_json_error(e.source));
    }
    std::string operator()(const ProjectError::NotAPackage& e) const {
      return fmt::format("NotAPackage({})", debug_quoted(e.path.native()));
    }
    std::string operator()(const ProjectError::UnsupportedVersion& e) const {
      return fmt::format("UnsupportedVersion({})", debug_quoted(e.version));
    }
    std::string operator()(const ProjectError::SuperJson& e) const {
      return fmt::format("SuperJson({})", debug_quoted(e.message));
    }
    std::string operator()(const ProjectError::UnreadableList& e) const {
      // The JSON error is shown with its line and column as separate fields, through the same
      // helper as the Json case.
      return fmt::format("UnreadableList {{ key: {}, source: {} }}", debug_quoted(e.key),
                         debug_json_error(e.source));
    }
    std::string operator()(const ProjectError::Cancelled&) const { return "Cancelled"; }
  };
  return std::visit(Debug{}, error.value);
}

}  // namespace cw::project
