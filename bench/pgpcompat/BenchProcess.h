// Starting a program with its standard streams set, for the pgpcompat benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench {

// Starts args (searched in PATH) with stdin from input (or /dev/null) and stdout into outFile;
// returns its process id, or -1.
inline pid_t Start(const std::vector<std::string>& args, const std::string& input = {},
                   const std::string& outFile = "/dev/null")
{
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Runs args as Start does and returns the exit status, or -1. usage, when given, receives what
// the program used, with the programs it waited for.
inline int Spawn(const std::vector<std::string>& args, const std::string& input = {},
                 const std::string& outFile = "/dev/null", rusage* usage = nullptr)
{
    const pid_t pid = Start(args, input, outFile);
    if (pid < 0)
        return -1;
    int st = 0;
    rusage ignored{};
    wait4(pid, &st, 0, usage ? usage : &ignored);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Seconds a command takes; a failing command ends the benchmark.
inline double Seconds(const std::vector<std::string>& args)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (Spawn(args) != 0) {
        std::fprintf(stderr, "command failed: %s %s\n", args[0].c_str(), args.back().c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The middle value; of an even count, the mean of the middle two.
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

} // namespace bench
