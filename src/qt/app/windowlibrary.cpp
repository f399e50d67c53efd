// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/app/windowlibrary.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

#include "qt/app/startexit.h"
#include "qt/app/windowentry.h"

namespace pellix {

namespace {

// The loader's reason for the last failure.
std::string loaderError()
{
    // dlerror hands out the pending message and clears it, so it is called once per failure. It
    // may return null, from which no std::string can be built.
    const char *why = ::dlerror();
    return why ? why : "no reason given";
}

} // namespace

std::string WindowLibraryPath(const std::string &programFile, const std::string &fromBinDir)
{
    const std::filesystem::path folder = std::filesystem::path(programFile).parent_path();
    const std::filesystem::path beside = folder / PELLIX_WINDOW_LIBRARY_FILE;
    // With an error code, exists() reports trouble by returning false instead of throwing, which
    // leads on to the installed place.
    std::error_code ignored;
    if (std::filesystem::exists(beside, ignored))
        return beside.string();
    // For "/usr/bin/pellix-config" and "../lib/pellix" this gives
    // "/usr/lib/pellix/pellix-config-window.so". Whether that file exists is left for dlopen to
    // report.
    return (folder / fromBinDir / PELLIX_WINDOW_LIBRARY_FILE).lexically_normal().string();
}

int RunWindowLibrary(int argc, char **argv)
{
    std::error_code error;
    // The kernel's link gives the running file whatever argv[0] or the current folder say.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return FailStart("cannot find the program's own file to load the window library: " +
                         error.message());
    const std::string path = WindowLibraryPath(self.string(), PELLIX_WINDOW_LIBRARY_FROM_BINDIR);
    // Never closed: the window's Qt objects and their exit handlers live in
    // it until the process ends.
    void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes an unresolved function fail here, with a message, and not in the middle of a
    // run.
    if (!library)
        return FailStart("cannot load the window library " + path + ": " + loaderError());
    const auto run = reinterpret_cast<PellixRunWindow>(::dlsym(library, PELLIX_WINDOW_ENTRY));
    if (!run)
        return FailStart("the window library " + path + " has no entry " PELLIX_WINDOW_ENTRY ": " +
                         loaderError());
    return run(argc, argv);
}

} // namespace pellix
