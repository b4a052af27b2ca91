// Helpers of the document server tests: the bridge set up on a test folder, reading the stub's
// call log, waiting with deadlines, finding processes by their command line.
#pragma once

#include "office/PendrelBridge.h"
#include "transfer/ZipBridge.h"

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tallyro::test {

inline std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

inline std::string Slurp(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The command lines (arguments split) of the running processes.
inline std::vector<std::vector<std::string>> CommandLines()
{
    std::vector<std::vector<std::string>> all;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return all;
    }
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        std::stringstream cmdline(Slurp(std::string("/proc/") + entry->d_name + "/cmdline"));
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(cmdline, arg, '\0')) {
            args.push_back(arg);
        }
        if (!args.empty()) {
            all.push_back(args);
        }
    }
    ::closedir(proc);
    return all;
}

// Processes with an argument that contains `needle` (zombies have none and do not count).
inline int CountProcesses(const std::string& needle)
{
    int count = 0;
    for (const auto& args : CommandLines()) {
        for (const std::string& arg : args) {
            if (arg.find(needle) != std::string::npos) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The pipe the office started for `workDir` listens on.
inline std::string OfficePipe(const std::string& workDir)
{
    const std::string accept = "--accept=pipe,name=";
    for (const auto& args : CommandLines()) {
        std::string pipe;
        bool ours = false;
        for (const std::string& arg : args) {
            ours = ours || arg.find(workDir) != std::string::npos;
            if (arg.rfind(accept, 0) == 0) {
                pipe = arg.substr(accept.size(), arg.find(';') - accept.size());
            }
        }
        if (ours && !pipe.empty()) {
            return pipe;
        }
    }
    return "";
}

// The bridge over the plugin in the build's program folder.
inline std::unique_ptr<PendrelBridge> MakeBridge()
{
    SetZipLibraryDir(TALLYRO_BIN_DIR);
    auto bridge = std::make_unique<PendrelBridge>(nullptr);
    SetZipLibraryDir("");
    return bridge;
}

} // namespace tallyro::test
