#pragma once

#include <string>

#include "platform/rights.h"

namespace glimvor::platform {

// Takes the rights `decideRights` chose for `folder` in this process; the
// problem when the run must stop (after which nothing has been opened).
Problem takeFolderOwnersRights(const RunFolder& folder);

// The account name of user id `user`, or an empty text when it has none.
std::string accountName(unsigned user);

}  // namespace glimvor::platform
