// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The backup save and apply keep before they send anything: the unit's
// settings as read, as a profile that apply restores. The run trusts it and
// sends the set commands once it exists, so it is made whole or not at all:
//
//   1. the folder: the default one ($XDG_STATE_HOME/pellix-config/backups/)
//      is made 0700 and must be the user's own and closed to others, so no
//      one else can plant a link or a file in it; --backup FILE names a
//      regular file (new, or one to replace) or a link to replace;
//   2. a new temporary file in that folder, 0600, created without following
//      links; every write checked (a full disk, a file size limit);
//   3. the file and its folder synced, the file read back and read as a
//      profile by the reader apply uses;
//   4. the file put in place under its name without following links: a
//      default name never replaces an entry (the next one, -2, -3, ... is
//      taken), --backup FILE replaces the entry it names.
//
// Any failure removes the temporary file and says what failed; the caller
// then sends nothing.

#include <QByteArray>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

namespace pellix {

enum class BackupStep
{
    MakeFolder, // a folder of the default place could not be made
    OpenFolder, // the folder could not be opened
    FolderOfAnotherUser,
    FolderOpenToOthers, // group or others may write in the default folder
    NotAFile,           // --backup names a folder, FIFO, socket or device
    CreateFile,         // the temporary file could not be made
    Write,              // a write or the sync failed (a full disk...)
    ReadBack,           // the file did not read back as written
    NotAProfile,        // what was written is no profile apply would read
    PutInPlace,         // the rename (or link) under the final name failed
};

struct BackupFailure
{
    BackupStep step = BackupStep::Write;
    std::string path;    // the file or folder the step was about
    int error = 0;       // errno, when the system refused
    mode_t mode = 0;     // the folder's or the named entry's mode
    uid_t owner = 0;     // the folder's owner
    std::string problem; // the profile reader's words (NotAProfile)
};

// The path written (as given for --backup FILE), or what failed.
using BackupResult = std::variant<std::string, BackupFailure>;

// Writes `profile` (the settings as read, a profile's JSON text) to
// `chosen` (--backup FILE) or to a new file in the default folder, named by
// `stamp` (the UTC time, 20261216T104254Z) and the device.
BackupResult WriteBackup(const std::optional<std::string> &chosen, const std::string &device,
                         const std::string &stamp, const QByteArray &profile);

// The default folder: $XDG_STATE_HOME/pellix-config/backups (with
// ~/.local/state when the variable is unset or not an absolute path).
std::string DefaultBackupFolder();

// The failure in words, for standard error.
std::string BackupFailureText(const BackupFailure &failure);

} // namespace pellix
