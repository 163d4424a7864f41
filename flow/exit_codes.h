// What a run reports to whoever started it, when any switch was given (a run
// without one always exits with 0, as the program always has).
#pragma once

enum ExitCode {
    EXIT_INSTALLED = 0,         // installed and recorded
    EXIT_FAILED = 1,            // a copy, a folder or the manifest's rewrite failed; nothing is left to finish
    EXIT_CANCELLED = 2,         // the user (or a stop request) cancelled; what was installed is recorded
    EXIT_NO_UPDATE_INFO = 3,    // Updateinf.dat could not be read
    EXIT_NOT_INSTALLED = 4,     // the product's install folder or manifest was not found
    EXIT_NOT_VERIFIED = 5,      // the update's signature could not be verified
    EXIT_RELEASE_REFUSED = 6,   // an older release than the installed one, or one that does not apply to it
    EXIT_ANOTHER_RUN = 7,       // another update is running on the same install: nothing was changed
    EXIT_UNFINISHED = 8,        // failed and could not be undone whole (or recorded): a journal remains for /recover
    EXIT_FILES_IN_USE = 9,      // unattended: files to replace or remove stayed in use for /wait's time; nothing was changed
    EXIT_BAD_COMMAND_LINE = 64, // an unknown or incomplete switch, or a log that cannot be opened unattended
};
