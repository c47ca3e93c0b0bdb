#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/replace.h"
#include "census/input_failure.h"
#include "census/user_file.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace glimvor::run {

// The name the program gives itself at the head of every error line.
inline constexpr std::string_view kProgramName = "glimvor";

// `text` as a line of the error stream: the program's name, then the text.
std::string errorLine(std::string_view text);

// A name or argument (or any other text from outside) as every message and
// report shows it: the printable ASCII characters as they are, and every
// other byte escaped, so that it stays on its line as plain ASCII that no
// terminal takes for a command: "\t", "\n", "\r", and "\xNN" in lowercase
// hex for the rest (DEL, other control bytes, and code page 437 letters,
// which a mail reader would show as junk).
std::string shown(std::string_view text);

// The error line for an input the run could not use; `hint`, when not
// empty, follows the reason and points at the fix.
std::string inputFailureMessage(const census::InputFailure& failure, std::string_view hint = {});

// The error line for the folder `folder` that the run cannot work in, or
// whose owner's rights it cannot take.
std::string runFolderMessage(std::string_view folder, const platform::Problem& problem);

// The error line for a bulletin that could not be written (or, in a dry run,
// would not be); `hint`, when not empty, follows the reason.
std::string bulletinFailureMessage(std::string_view name, const platform::Problem& problem,
                                   std::string_view hint = {});

// The error line for the history `name` that could not be kept (or, in a
// dry run, would not be): as a bulletin's, or, with `lockTimedOut`, that
// another held its lock for run::kHistoryLockWait.
std::string historyFailureMessage(std::string_view name, const platform::Problem& problem, bool lockTimedOut,
                                  std::string_view hint = {});

// Who besides root and the run could write a file, for the dry run: each
// writer with where and why, or that no one else could.
std::string otherWritersText(const std::vector<platform::Writer>& writers);

// The warning line for the user file `path` whose census looks like that of
// another kind of file (census::looksUnlikeAUserFile): what looked wrong, and
// the question whether it is a user file of this format.
std::string userFileWarning(std::string_view path, const census::AgeCensus& census);

// The error line for the user file `path` whose census is that of another
// kind of file (census::notAUserFile), which the run does not publish.
std::string userFileRefusal(std::string_view path, const census::AgeCensus& census);

// The line a run ended by a signal gives, on either side of the signal's
// name: "glimvor: stopped by ", then what became of the bulletins, "; the
// bulletins were left as they were", or which of `done` were already
// replaced and that the others, those `toCome` among them, were left as they were.
std::string stoppedBy();
std::string stoppedNote(const std::vector<bulletin::BulletinWritten>& done = {},
                        std::span<const std::string_view> toCome = {});

// An account as every message names it: "user bbs (1000)", or "user 1000"
// for an id without a name.
std::string accountText(unsigned id, std::string_view name);

// `text` as one word for the shell: as it is where it needs no quoting,
// otherwise in single quotes.
std::string forShell(std::string_view text);

// Hints for the lines above.
// The run found no configuration in `folder` (and so looked for the user file there).
std::string noSettingsHint(std::string_view folder);
// The configuration holds only `lines` lines (fewer than three), so the user
// file was looked for in the run's folder `folder`.
std::string shortSettingsHint(std::size_t lines, std::string_view folder);
// The notice of a run that found no configuration in its folder `folder`.
std::string noSettingsNotice(std::string_view folder);
// A space in line 3 ended the data directory `directory` before the line's end.
std::string spaceHint(std::string_view directory);
// The data directory lacks its final separator, and `path` names the user file.
std::string separatorHint(std::string_view path);
// The run took the rights of the folder's owner `identity`, who may not `doing` ("read", "write") the file.
std::string rightsHint(const platform::RunIdentity& identity, std::string_view doing);
// The run, acting as `identity`, was refused `error` (permission denied, not
// permitted, a read-only file system) making a new bulletin in the folder
// `plan` describes: who it acts as, what refused it, and the way out; in
// parentheses, to follow the reason.
std::string bulletinDenialHint(const platform::RunIdentity& identity, const platform::ReplacePlan& plan,
                               std::error_code error);
// The same for the input `path` the run may not read: the file's owner and
// mode where the file itself refused (`problem` carries DeniedFile), else
// that it or a folder on its way did.
std::string inputDenialHint(const platform::RunIdentity& identity, const platform::Problem& problem,
                            std::string_view path);

}  // namespace glimvor::run
