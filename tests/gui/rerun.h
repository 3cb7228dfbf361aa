// Running the current test once more in a child process of the test
// program: as another user, or with another environment (a locale is read
// once, when the application starts).
#pragma once

#include <string>
#include <vector>

namespace tolva {

// Whether this process is such a child.
bool IsRerun();

// Runs the test that is running now in a child process with `env` ("NAME=value"
// entries, replacing the same names) added to this process's environment;
// the child as the user nobody when `asNobody` and this process is root.
// Returns the child's exit status: 0 when the test passed there, another
// value when it failed or could not run (said on the standard error).
int RerunThisTest(const std::vector<std::string>& env, bool asNobody);

}  // namespace tolva
