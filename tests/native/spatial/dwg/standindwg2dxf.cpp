// A stand-in for the external DWG-to-DXF converter, built with the tests: it
// takes the converter's command line and does what TESSARY_DWG_STANDIN says
// (comma-separated): "copy" (the DXF named by TESSARY_DWG_STANDIN_DXF becomes
// the output; the default), "warnings=N", "fail", "nothing", "empty",
// "crash", "hang" (ignoring SIGTERM), "allocate" (until refused, then exit 3
// a second later), "oom" (reports running out of memory at once: exit 3),
// "group" (two children each take 60% of the data limit and wait; so does
// the converter), "grandchild" (leaves a sleeping child behind), "daemon"
// (leaves a sleeping process behind in a session of its own, logged as
// "daemon PID") and "slow=MS". TESSARY_DWG_STANDIN_LOG names a file that gets its process id,
// working folder and arguments.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

void logLine(const std::string &line)
{
    const std::string path = env("TESSARY_DWG_STANDIN_LOG");
    if (path.empty())
        return;
    std::ofstream log(path, std::ios::app);
    log << line << '\n';
}

} // namespace

int main(int argc, char **argv)
{
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    logLine("pid " + std::to_string(getpid()));
    logLine(std::string("cwd ") + cwd);
    std::string output;
    for (int i = 1; i < argc; ++i) {
        logLine(std::string("arg ") + argv[i]);
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[i + 1];
    }
    std::vector<std::string> actions;
    std::stringstream modes(env("TESSARY_DWG_STANDIN").empty() ? "copy" : env("TESSARY_DWG_STANDIN"));
    for (std::string action; std::getline(modes, action, ',');)
        actions.push_back(action);

    bool copy = false;
    for (const std::string &action : actions) {
        if (action == "copy") {
            copy = true;
        } else if (action.rfind("warnings=", 0) == 0) {
            const int n = std::atoi(action.c_str() + 9);
            static const char *const heads[]
                = { "Warning: unhandled object %d\n", "ERROR 0x%d: bad handle\n", "Error: section %d\n" };
            for (int i = 0; i < n; ++i) {
                std::printf(heads[i % 3], i);
                // Lines that do not count: another capitalisation, not at the start.
                std::printf("warning: lower case %d\n  Warning indented %d\n", i, i);
            }
            std::fflush(stdout);
        } else if (action == "fail") {
            std::printf("ERROR: cannot decode the drawing\n");
            return 1;
        } else if (action == "nothing") {
            return 0;
        } else if (action == "empty") {
            std::ofstream(output, std::ios::trunc);
            return 0;
        } else if (action == "crash") {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        } else if (action == "hang") {
            std::signal(SIGTERM, SIG_IGN);
            for (;;)
                pause();
        } else if (action == "allocate") {
            // The bound is on the data size, which counts a block as soon as
            // it is mapped: one written byte a block keeps it, without the
            // page faults that a loaded machine makes slow.
            for (;;) {
                volatile char *block = static_cast<volatile char *>(std::malloc(1 << 20));
                if (!block)
                    break;
                block[0] = 1;
            }
            std::printf("ERROR: out of memory\n");
            std::fflush(stdout);
            sleep(1);
            return 3;
        } else if (action == "oom") {
            std::printf("ERROR: out of memory\n");
            return 3;
        } else if (action == "group") {
            // Each process stays under its own limit; together they do not.
            struct rlimit data = {};
            getrlimit(RLIMIT_DATA, &data);
            const size_t share = size_t(data.rlim_cur / 10 * 6);
            for (int i = 0; i < 2; ++i) {
                const pid_t child = fork();
                if (child == 0) {
                    // Counted by its data size once mapped; one byte written
                    // through a volatile pointer keeps the block.
                    volatile char *block = static_cast<volatile char *>(std::malloc(share));
                    if (block)
                        block[0] = 1;
                    for (;;)
                        pause();
                }
                logLine("member " + std::to_string(child));
            }
            for (;;)
                pause();
        } else if (action == "grandchild") {
            const pid_t child = fork();
            if (child == 0) {
                for (;;)
                    pause();
            }
            logLine("grandchild " + std::to_string(child));
        } else if (action == "daemon") {
            // The usual double fork: the sleeper is neither in the
            // converter's process group nor its child.
            const pid_t child = fork();
            if (child == 0) {
                setsid();
                const pid_t sleeper = fork();
                if (sleeper == 0) {
                    for (;;)
                        pause();
                }
                logLine("daemon " + std::to_string(sleeper));
                _exit(0);
            }
            waitpid(child, nullptr, 0);
        } else if (action.rfind("slow=", 0) == 0) {
            usleep(useconds_t(std::atoi(action.c_str() + 5)) * 1000);
        }
    }
    if (copy) {
        std::ifstream in(env("TESSARY_DWG_STANDIN_DXF"), std::ios::binary);
        if (!in)
            return 2;
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    return 0;
}
