/*
 * Forks and executes the running test binary again with a filter that names only the current test,
 * then waits and turns the wait status into one number. A variable placed in the child's
 * environment lets the test body, through IsRerun, take the child's branch instead of forking
 * again.
 */
#include "rerun.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tolva {

namespace {
// The name before the equals sign must match the one IsRerun looks up.
constexpr char kMark[] = "TOLVA_TEST_RERUN=1";
}

bool IsRerun() { return std::getenv("TOLVA_TEST_RERUN") != nullptr; }

// Must be called from inside a running test, since current_test_info is null elsewhere.
int RerunThisTest(const std::vector<std::string>& env, bool asNobody) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> entries = env;
  entries.emplace_back(kMark);
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name(*e, eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
    bool replaced = false;
    // The appended "=" makes whole names match: an added LANG=C drops the inherited LANG but keeps
    // LANGUAGE.
    for (const std::string& added : env) replaced = replaced || added.rfind(name + "=", 0) == 0;
    if (!replaced) entries.emplace_back(*e);
  }
  // These pointers reach into the strings of entries, which must not change from here on.
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "tolva_gui_tests";
  std::vector<char*> argv = {self.data(), const_cast<char*>(filter.c_str()), nullptr};

  // The program is opened here, so that nobody need not reach it by its
  // path (the build may lie in a folder only root may enter).
  const int program = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const struct passwd* nobody = ::getpwnam("nobody");
  if (program < 0 || (asNobody && !nobody)) {
    std::fprintf(stderr, "rerun: no program or no user nobody\n");
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // Groups go first and the uid last, because after setuid the process may no longer change its
    // groups.
    if (asNobody && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
      ::_exit(126);
    ::fexecve(program, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(program);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) >= 126)
    std::fprintf(stderr, "rerun: the child could not %s\n",
                 WEXITSTATUS(status) == 126 ? "become nobody" : "start the test program");
  // Death by signal 11 gives 139, so a crash never reads as a pass.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tolva
