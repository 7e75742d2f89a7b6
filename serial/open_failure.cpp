/*
 * Finds the name behind the process's real user id and looks for a name in a group file's member
 * lists; a failed lookup gives an empty name or false.
 */
#include "serial/open_failure.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

bool GroupFileListsUser(const std::string& group_file, const std::string& group,
                        const std::string& user) {
  // An empty name would match the empty member list of "dialout:x:20:".
  if (user.empty()) return false;
  std::ifstream in(group_file);
  std::string line;
  while (std::getline(in, line)) {
    // name:password:gid:member,member,...
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
      const std::size_t colon = line.find(':', start);
      if (colon == std::string::npos) break;
      fields.push_back(line.substr(start, colon - start));
      start = colon + 1;
    }
    if (fields.size() != 3 || fields[0] != group) continue;
    const std::string members = line.substr(start);
    std::size_t at = 0;
    // For "ann,bob" at goes 0, 4, 8; 8 is past the size 7 and ends the loop.
    while (at <= members.size()) {
      std::size_t comma = members.find(',', at);
      if (comma == std::string::npos) comma = members.size();
      if (members.compare(at, comma - at, user) == 0 && comma - at == user.size()) return true;
      at = comma + 1;
    }
  }
  return false;
}

std::string CurrentUserName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown id can return 0 with found null, so both are tested.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return {};
  }
  return found->pw_name != nullptr ? found->pw_name : "";
}
