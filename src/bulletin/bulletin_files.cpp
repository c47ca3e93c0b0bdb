/*
 * Builds the ANSI and the plain text side by side, then puts each under its own name by way of a
 * temporary file. writeBulletins composes both texts before it touches a file and hands them in
 * turn to replaceBulletin, which inspects the target, fills the temporary and renames it to the
 * target's path. A failure is reported on the console and turns the final result false, but the
 * loop goes on.
 */
#include "bulletin/bulletin_files.h"

#include "bulletin/age_table.h"
#include "bulletin/banners.h"

namespace glimvor::bulletin {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
// Tested as a group: 0464 keeps one write bit and is replaced, 0444 has none and stays.
constexpr unsigned kWriteBits = 0222;

// Errors that mean the folder will not take a new file: the bulletin cannot be
// created, which is no fault of the run.
bool isRefusal(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

// Writes, flushes and closes the temporary file; the first error wins, and
// the file is closed whatever happened.
std::error_code fillTemporary(platform::OutputFile& file, std::string_view bytes) {
  std::error_code error = file.write(bytes);
  if (!error) error = file.flush();
  // Closing can be the first step to report a lost write, so its error also stops the rename.
  const std::error_code closed = file.close();
  return error ? error : closed;
}

}  // namespace

LinePair signatureLine() { return {"\x1b[10C\x1b[0;30mGlimvor age bulletin", " "}; }

void BulletinPair::writeLine(const LinePair& pair) {
  ansi_ += pair.ansi;
  ansi_ += kLineBreak;
  plain_ += pair.plain;
  plain_ += kLineBreak;
}

BulletinPair composeBulletins(const census::Settings& settings, const census::AgeCensus& census) {
  BulletinPair bulletins;
  bulletins.writeLine(titleBanner());
  bulletins.writeLine({});
  bulletins.writeLine(buildNameBanner(settings.bbsName));
  for (const LinePair& line : buildAgeTable(census)) bulletins.writeLine(line);
  bulletins.writeLine(signatureLine());
  return bulletins;
}

ReplaceResult replaceBulletin(platform::FileSystem& files, std::string_view name, std::string_view bytes) {
  const platform::ReplaceTarget target = files.inspectForReplace(name);
  if (target.error) return {ReplaceOutcome::Failed, target.error};
  if (target.exists && (target.permissions & kWriteBits) == 0) return {ReplaceOutcome::LeftReadOnly, {}};
  platform::TemporaryFile temporary;
  if (const std::error_code error = files.createTemporary(target, temporary)) {
    // With an old bulletin in place the same refusal counts as Failed, since outdated text would
    // stay there.
    if (isRefusal(error) && !target.exists) return {ReplaceOutcome::NotCreated, error};
    return {ReplaceOutcome::Failed, error};
  }
  std::error_code error = fillTemporary(*temporary.file, bytes);
  // Renaming comes after a successful close, so a partly written file never gets the target's
  // name.
  if (!error) error = files.rename(temporary.path, target.path);
  if (error) {
    // Reached after a failed fill or rename alike; `error` still holds the first cause.
    files.remove(temporary.path);
    return {ReplaceOutcome::Failed, error};
  }
  return {ReplaceOutcome::Replaced, {}};
}

bool writeBulletins(const platform::Platform& platform, const census::Settings& settings,
                    const census::AgeCensus& census) {
  const BulletinPair bulletins = composeBulletins(settings, census);
  bool allWritten = true;
  // The pairs point at the texts in `bulletins` instead of copying them.
  for (const auto& [name, bytes] : {std::pair{kAnsiBulletinName, &bulletins.ansi()},
                                    std::pair{kPlainBulletinName, &bulletins.plain()}}) {
    const ReplaceResult result = replaceBulletin(platform.files, name, *bytes);
    // LeftReadOnly and NotCreated pass silently and leave the result true.
    if (result.outcome == ReplaceOutcome::Failed) {
      platform.console.reportError("glimvor: cannot write " + std::string(name) + ": " + result.error.message());
      allWritten = false;
    }
  }
  return allWritten;
}

}  // namespace glimvor::bulletin
