#pragma once

#include <string>
#include <vector>

// The identities the tests against the kernel start their probes as: users
// that need no account, each holding one set of groups, by setpriv.

namespace glimvor::testing {

struct Identity {
  unsigned user;
  std::vector<unsigned> groups;
};

// "6001,6002": a set of groups as setpriv and a failure message take it.
inline std::string groupsText(const std::vector<unsigned>& groups) {
  std::string text;
  for (const unsigned g : groups) {
    if (!text.empty()) text += ',';
    text += std::to_string(g);
  }
  return text;
}

// Each of `users` holding each subset of `groups`.
inline std::vector<Identity> everySetOfGroups(const std::vector<unsigned>& users, const std::vector<unsigned>& groups) {
  std::vector<Identity> all;
  for (const unsigned user : users) {
    for (unsigned subset = 0; subset < (1u << groups.size()); ++subset) {
      Identity identity{user, {}};
      for (std::size_t i = 0; i < groups.size(); ++i) {
        if ((subset & (1u << i)) != 0) identity.groups.push_back(groups[i]);
      }
      all.push_back(identity);
    }
  }
  return all;
}

// The setpriv command that starts a process as `identity` with the primary group `group`.
inline std::vector<std::string> setprivAs(const Identity& identity, unsigned group) {
  std::vector<std::string> argv = {"setpriv", "--reuid", std::to_string(identity.user), "--regid",
                                   std::to_string(group)};
  if (identity.groups.empty()) {
    argv.push_back("--clear-groups");
  } else {
    argv.insert(argv.end(), {"--groups", groupsText(identity.groups)});
  }
  return argv;
}

}  // namespace glimvor::testing
