#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/writers.h"

// What a walk hands back. Its folder and entry are held only once the walk has
// reached them: an empty handle can mean no node by mistake (a node number of
// 0 is the top in the twin), so reading one the walk did not set stops the
// program at once as a fault of its caller.

namespace glimvor::platform {

template <typename Handle>
class Held {
 public:
  // Whether the walk got as far as this node.
  bool held() const { return handle_.has_value(); }
  void hold(Handle handle) { handle_.emplace(std::move(handle)); }

  operator const Handle&() const& { return checked(); }
  operator Handle() && {
    checked();
    Handle handle = std::move(*handle_);
    handle_.reset();
    return handle;
  }
  const Handle* operator->() const { return &checked(); }
  // A held descriptor's number, as the descriptor itself gives it.
  auto get() const
    requires requires(const Handle& handle) { handle.get(); }
  {
    return checked().get();
  }

 private:
  const Handle& checked() const {
    if (!handle_) std::abort();
    return *handle_;
  }

  std::optional<Handle> handle_;
};

// Where a walk ended: the folder holding the last part, the entry's name in
// it as found (or as written, when missing), and the entry itself. A walk
// that stopped with a problem holds the folder it stood in, if any, and no entry.
template <typename Handle>
struct Resolved {
  Held<Handle> folder;
  NodeInfo folderInfo;
  std::string folderPath;  // as walked, for messages
  std::string name;
  Held<Handle> node;       // not held when nothing stands under the name
  NodeInfo info;
  Writers carried;        // everyone who could have put the entry where it is
  Problem problem;        // set when the walk could not reach the last part
};

// What a walk is for: its last part is read, replaced, or worked in.
enum class WalkGoal { Read, Replace, EnterFolder };

}  // namespace glimvor::platform
