/*
 * Settles from one look whether a regular file stands under a name and whether it lacks all of the
 * 0222 bits: 0444 is read-only, 0644 is not.
 */
#include "platform/file_system.h"

#include "platform/writers.h"

namespace glimvor::platform {

ReplaceTarget::ReplaceTarget(const NodeInfo& found)
    : exists_(found.kind == NodeKind::RegularFile), readOnly_(exists_ && (found.permissions & 0222) == 0) {}

}  // namespace glimvor::platform
