#pragma once

#include <string>
#include <vector>

namespace glimvor::testing {

// Why the census's JSON Schema (doc/glimvor-census.schema.json) cannot be
// checked here, or empty when it can.
std::string whySchemaUnchecked();

// Each of `objects` (one JSON text a line) checked against the schema: one
// line "ok" or the validator's complaint per object.
std::vector<std::string> validateCensus(const std::vector<std::string>& objects);

}  // namespace glimvor::testing
