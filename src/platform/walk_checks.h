#pragma once

// The rules of one step of the walk, which walk.cpp alone uses: which entries
// match a part without regard to case, who could have put an entry where the
// walk found it, and whether they may use it.

#include <string>
#include <string_view>
#include <vector>

#include "platform/walk.h"

namespace glimvor::platform {

// The entries of `names` that match `part` without regard to case (A to Z
// only, as DOS knew it), in byte order.
std::vector<std::string> caselessMatches(const std::vector<std::string>& names, std::string_view part);

// `writer` named for the sysop. Only a refusal needs the name: the account
// database costs more than the rest of a small run.
Writer labelled(const WalkTree& tree, Writer writer);

// Whether an entry `entry` of a directory `directory` can have been put there only
// by those who may move it: a directory in a sticky directory.
bool placedByMovers(const NodeInfo& directory, const NodeInfo& entry);

// Everyone who could have put an entry of `entry` under its name in the
// directory `directoryNode` of `directory`, at `directoryPath`, whose own writers are `directoryWriters`,
// `carried` having been carried there, judged for `user`; `entryMovers` are
// those who may write a directory `entry`, and so move it.
Writers carriedInto(const WalkTree& tree, const Writers& carried, int directoryNode, const NodeInfo& directory,
                    const std::string& directoryPath, const Writers& directoryWriters, const NodeInfo& entry,
                    const Writers& entryMovers, unsigned user);

// The first of `writers` that may not use `node` (now `info`) as `need` asks, if any.
const Writer* firstDenied(const WalkTree& tree, const Writers& writers, int node, const NodeInfo& info,
                         Access need);

// `writer` could have arranged the way, but may not `need` what is at its end.
Problem writerMayNot(const WalkTree& tree, const Writer& writer, std::string need);

// Why the link `info` may not be followed from a directory whose writers are
// `directoryWriters`, for `user`; no problem when it may.
Problem linkProblem(const WalkTree& tree, const Writers& directoryWriters, const NodeInfo& info, unsigned user);

// Why the regular file `found` may not be read by `user`, `carried` having
// been carried to it; no problem when it may.
Problem inputProblem(const WalkTree& tree, const LookedUp& found, const Writers& carried, unsigned user);

}  // namespace glimvor::platform
