// The library reads its Linux settings silently: a value file it cannot
// read counts as absent.  The tool says so, since "1" or "dword:1" in the
// file look like they should work.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/commands.h"

namespace skewmend::tool {

#ifndef _WIN32
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// "dword:" and exactly eight hex digits, then nothing but one line end.
bool ReadableDword(const std::string& text) {
  std::string body = text;
  if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0)
    body.resize(body.size() - 2);
  else if (!body.empty() && body.back() == '\n')
    body.pop_back();
  if (body.size() != 14 || body.compare(0, 6, "dword:") != 0) return false;
  for (std::size_t i = 6; i < body.size(); ++i)
    if (!IsHex(body[i])) return false;
  return true;
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text.substr(0, 40)) {
    if (c == '\n')
      shown += "\\n";
    else if (c == '\r')
      shown += "\\r";
    else if (static_cast<unsigned char>(c) < 32)
      shown += '?';
    else
      shown += c;
  }
  return text.size() > 40 ? shown + "..." : shown;
}

}  // namespace
#endif

void WarnAboutUnreadSettings() {
#ifndef _WIN32
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string folder;
  if (xdg != nullptr && *xdg != '\0')
    folder = xdg;
  else if (home != nullptr && *home != '\0')
    folder = std::string(home) + "/.config";
  else
    return;
  folder += "/Tarnwick/Skewmend/";
  for (const char* value : {"WriteLog", "image"}) {
    const std::string path = folder + value;
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    if (ReadableDword(text.str())) continue;
    std::fprintf(stderr,
                 "skewmend: warning: %s holds '%s', which the library "
                 "ignores; it reads 'dword:' and eight hex digits, such as "
                 "dword:00000001\n",
                 path.c_str(), Shown(text.str()).c_str());
  }
#endif
}

}  // namespace skewmend::tool
