// The subcommands of velmora-cli; each takes the arguments after its name
// and returns the exit status.
#pragma once

#include <string>
#include <vector>

int RunDecode(const std::vector<std::string>& args);
int RunSend(const std::vector<std::string>& args);
int RunMonitor(const std::vector<std::string>& args);
int RunPorts(const std::vector<std::string>& args);
int RunDoctor(const std::vector<std::string>& args);
int RunRecord(const std::vector<std::string>& args);
#ifdef VELMORA_HAVE_PUBLISH
int RunPublish(const std::vector<std::string>& args);
int RunFleet(const std::vector<std::string>& args);
int RunService(const std::vector<std::string>& args);
#endif
