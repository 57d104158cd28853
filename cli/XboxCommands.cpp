#include "cli/XboxCommands.h"
#include "cli/ExitStatus.h"
int XboxList(XboxCommandContext&, bool) { return ExitUsage; }
int XboxDu(XboxCommandContext&, const std::string&, bool) { return ExitUsage; }
int XboxPut(XboxCommandContext&, const std::vector<std::string>&) { return ExitUsage; }
int XboxGet(XboxCommandContext&, const std::vector<std::string>&, const std::string&) { return ExitUsage; }
int XboxRm(XboxCommandContext&, const std::vector<std::string>&, bool) { return ExitUsage; }
int XboxMv(XboxCommandContext&, const std::string&, const std::string&) { return ExitUsage; }
int XboxLaunch(XboxCommandContext&, const std::string&) { return ExitUsage; }
