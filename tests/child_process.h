// Runs the test program itself again as a child process in a chosen role, for tests that need
// several processes on one database. The child is a fresh start of the executable (never a
// fork of a process that has objects open); its first argument is "--child", and a static
// initialiser of the test file runs the role and exits before the tests would start. The
// child's standard input is a pipe on which the parent can give it one signal.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace qarn::test {

// The arguments after "--child" when this process is a child, else empty.
inline std::vector<std::string> ChildArguments() {
    std::vector<std::string> all;
#ifdef _WIN32
    for (int i = 0; i < __argc; ++i) all.emplace_back(__argv[i]);
#else
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (f == nullptr) return {};
    std::string current;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == 0) {
            all.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    std::fclose(f);
#endif
    if (all.size() < 2 || all[1] != "--child") return {};
    return std::vector<std::string>(all.begin() + 2, all.end());
}

// When this process was started as a child, runs its role and exits with the role's result;
// else returns false. Called from a static initialiser, before the tests would start.
// A role that does not know the child's first argument returns kNotThisRole, so that several
// test files of one program can each have roles of their own.
constexpr int kNotThisRole = -1;
inline bool RunChildRoleIfAsked(int (*role)(const std::vector<std::string>& args)) {
    std::vector<std::string> args = ChildArguments();
    if (args.empty()) return false;
    int result = role(args);
    if (result == kNotThisRole) return false;
    std::exit(result);
}

inline int ProcessId() {
#ifdef _WIN32
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
}

inline void SleepMilliseconds(int ms) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(ms));
#else
    usleep(static_cast<useconds_t>(ms) * 1000);
#endif
}

// Waits in a child for the parent's signal.
inline void WaitForParent() { std::getchar(); }

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (started_) Wait();
    }

    bool Start(const std::vector<std::string>& args) {
#ifdef _WIN32
        char exe[MAX_PATH];
        if (GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0) return false;
        std::string line = std::string("\"") + exe + "\" --child";
        for (const std::string& a : args) line += " \"" + a + "\"";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        if (!CreatePipe(&readEnd, &signal_, &inherit, 0)) return false;
        SetHandleInformation(signal_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = readEnd;
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION info = {};
        BOOL made = CreateProcessA(exe, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
        CloseHandle(readEnd);
        if (!made) return false;
        CloseHandle(info.hThread);
        process_ = info.hProcess;
#else
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        std::vector<std::string> argv = {"/proc/self/exe", "--child"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        int result = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        if (result != 0) {
            close(fds[1]);
            return false;
        }
        signal_ = fds[1];
#endif
        started_ = true;
        return true;
    }

    void Signal() {
#ifdef _WIN32
        DWORD written;
        WriteFile(signal_, "\n", 1, &written, nullptr);
#else
        if (write(signal_, "\n", 1) != 1) std::perror("signal");
#endif
    }

    // Ends the child on the spot, as a kill from outside does.
    void Kill() {
        if (!started_) return;
#ifdef _WIN32
        TerminateProcess(process_, 137);
#else
        kill(pid_, SIGKILL);
#endif
    }

    // The signal that ended the child its last Wait found ended by one (POSIX), else 0.
    int EndSignal() const { return endSignal_; }

    // The child's exit code, or -1.
    int Wait() {
        if (!started_) return -1;
        started_ = false;
#ifdef _WIN32
        CloseHandle(signal_);
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        return static_cast<int>(code);
#else
        close(signal_);
        int status = 0;
        endSignal_ = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        if (WIFSIGNALED(status)) endSignal_ = WTERMSIG(status);
        if (!WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
#endif
    }

private:
    bool started_ = false;
    int endSignal_ = 0;
#ifdef _WIN32
    HANDLE process_ = nullptr;
    HANDLE signal_ = nullptr;
#else
    pid_t pid_ = -1;
    int signal_ = -1;
#endif
};

// Runs a child to its end: its exit code, or -1.
inline int RunChild(const std::vector<std::string>& args) {
    ChildProcess child;
    if (!child.Start(args)) return -1;
    return child.Wait();
}

}  // namespace qarn::test
