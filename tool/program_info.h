// What every program answers alike: `--help` and `--version`.
#pragma once

// When the only argument is `--help` (the usage, then the help, on standard
// output) or `--version` (the program's name and the project's version),
// answers it and returns true with the exit status in `status`: 0, or
// `failed` when standard output cannot be written.
bool AnswerHelpOrVersion(int argc, char* argv[], const char* name, const char* usage,
                         const char* help, int failed, int& status);
