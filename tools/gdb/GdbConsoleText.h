// The agent's console text as peihost gdb passes it on to a person: what the
// firmware prints, without the console's prompt, which the console shows at every
// stop (a session of steps would print hundreds) and which asks for nothing here:
// GDB drives the machine. Whole lines go out, so that they do not run into the
// bridge's own notes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace peihost {

class GdbConsoleText {
 public:
  explicit GdbConsoleText(std::function<void(const std::string &)> Line) : Line_(std::move(Line)) {}
  void Feed(std::string_view Text);
  // What is left of a last line without its line feed.
  void Flush();

 private:
  std::function<void(const std::string &)> Line_;
  std::string Pending_;
};

}  // namespace peihost
