/*
 * Finds the running program's folder by reading the /proc/self/exe link and cutting off the last
 * path part; falls back to "." otherwise.
 */
#include "core/ProgramDir.h"

#include <climits>
#include <unistd.h>

namespace tallyro {

std::string ProgramDir()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    const std::string exe(buf, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

} // namespace tallyro
