/*
 * Keeps one process-wide pointer to the newest shell; an older shell that withdraws later leaves
 * it alone.
 */
#include "UI/Shared/ShellAccess.h"

namespace palomir {

namespace {

ShellAccess* currentShell = nullptr;

} // namespace

ShellAccess* ShellAccess::current()
{
    return currentShell;
}

ShellAccess::ShellAccess()
{
    currentShell = this;
}

ShellAccess::~ShellAccess()
{
    withdraw();
}

void ShellAccess::withdraw()
{
    if (currentShell == this)
        currentShell = nullptr;
}

} // namespace palomir
