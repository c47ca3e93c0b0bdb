#pragma once

#include <string>

namespace glimvor::platform {

// Run by root in a folder that belongs to another user, the program takes that
// user's rights (groups, group and user id) for the whole run, before it opens
// anything: whoever owns the folder could otherwise lead root to read or write
// what they may not. In a folder of root's it stays root.
//
// Returns what went wrong, for the sysop, or an empty text when all is well;
// after an error nothing has been opened and the run must stop.
std::string takeFolderOwnersRights();

// The account name of user id `user`, or an empty text when it has none.
std::string accountName(unsigned user);

}  // namespace glimvor::platform
