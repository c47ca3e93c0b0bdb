/*
 * Checks census JSON against the project's schema by running a Python script that uses the
 * jsonschema package. whySchemaUnchecked has to come back empty first, since validateCensus
 * expects the tools to be there.
 */
#include "support/census_schema.h"

#include <gtest/gtest.h>

#include "support/disk_files.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace glimvor::testing {
namespace {

const std::string kSchema = std::string(GLIMVOR_SOURCE_DIR) + "/doc/glimvor-census.schema.json";

}  // namespace

std::string whySchemaUnchecked() {
  if (!haveTool("python3")) return "python3 is missing";
  const ProgramRun probe = runCommand({"python3", "-c", "import jsonschema"}, ".");
  if (probe.exitStatus != 0) return "python3-jsonschema is missing (tools/install-deps installs it)";
  return {};
}

std::vector<std::string> validateCensus(const std::vector<std::string>& objects) {
  const TempFolder folder;
  std::string lines;
  // The script parses line by line, so an object may hold a line feed only at its end. A second
  // one there would make an empty line, which json.loads rejects.
  for (const std::string& object : objects) lines += object.ends_with('\n') ? object : object + "\n";
  writeFile(folder / "objects", lines);
  const std::string script =
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "jsonschema.Draft202012Validator.check_schema(schema)\n"
      "validator = jsonschema.Draft202012Validator(schema)\n"
      "for line in open(sys.argv[2]):\n"
      "    error = jsonschema.exceptions.best_match(validator.iter_errors(json.loads(line)))\n"
      "    print('ok' if error is None else error.message.replace('\\n', ' '))\n";
  const ProgramRun run = runCommand({"python3", "-c", script, kSchema, folder / "objects"}, folder.path());
  // Non-fatal, so after a failed run the result may hold fewer lines than there were objects.
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  return splitLines(run.output);
}

}  // namespace glimvor::testing
