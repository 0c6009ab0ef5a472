/*
 * Turns the session's errors into text and wraps them in further context. Messages run from the
 * outermost context to the innermost cause, joined by ": ".
 */
#include "cw/session/errors.hpp"

namespace cw::session {

// Wrapping "b: c" within "a" gives the message "a" with the causes "b" and "c", so the chain stays
// flat. Any other kind is reduced to its text, after which project_cause() returns null.
Error Error::within(std::string context) const {
  Package outer{std::move(context)};
  if (const auto* inner = get_if<Package>()) {
    outer.causes.push_back(inner->message);
    outer.causes.insert(outer.causes.end(), inner->causes.begin(), inner->causes.end());
  } else {
    outer.causes.push_back(to_string());
  }
  return outer;
}

// The pointer leads into this error and is valid only while the error lives unchanged.
const project::ProjectError* Error::project_cause() const {
  const auto* p = get_if<Project>();
  return p != nullptr ? &p->cause : nullptr;
}

std::string Error::to_string() const {
  struct Display {
    std::string operator()(const Project& e) const {
      std::string cause = project::to_string(e.cause);
      return e.context.empty() ? cause : e.context + ": " + cause;
    }
    std::string operator()(const Package& e) const {
      std::string text = e.message;
      for (const auto& cause : e.causes) text += ": " + cause;
      return text;
    }
    std::string operator()(const NotAProject& e) const {
      return project::display_path(e.path) + " is not a Clipwright project";
    }
    std::string operator()(const NotATemplate& e) const {
      return project::display_path(e.path) + " is not a Clipwright template";
    }
    std::string operator()(const Media& e) const { return e.cause.to_string(); }
    std::string operator()(const Render& e) const { return e.cause.to_string(); }
  };
  // Display needs an overload for each alternative of the variant, or this does not compile.
  return std::visit(Display{}, value);
}

}  // namespace cw::session
