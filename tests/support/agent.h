#pragma once
// The background agent (the stroboscope's and the mix's worker process), registered once per test
// program, with its registry entries kept in the hermetic folder.
#include "platform/com/server.h"
#include "platform/win/registry.h"
#include "tests/support/hermetic.h"

namespace testsupport {

// True when the agent at path is registered.
inline bool registerAgentOnce(const QString& path) {
    static const bool registered = [&] {
        win::reg::setStorePath(hermeticRoot() + QStringLiteral("/registry.tsv"));
        return com::registerServer(path) == com::S_OK;
    }();
    return registered;
}

} // namespace testsupport
