#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/rights.h"

namespace glimvor::platform {

// An account's primary group and its groups, the primary one among them.
struct Account {
  unsigned group = 0;
  std::vector<unsigned> groups;
};

// Room for one entry of the account database, as its lookups take it.
std::vector<char> accountBuffer();

// The account of user id `user`, if it has one.
std::optional<Account> accountOf(unsigned user);

// The account name of user id `user`, or an empty text when it has none.
std::string accountName(unsigned user);

}  // namespace glimvor::platform
