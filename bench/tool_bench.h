// What the updtool benchmarks share: a scratch folder that every way out of
// the run removes, and the arithmetic of their figures.
#pragma once

#include <string>
#include <vector>

// The scratch folder (empty until a benchmark makes it).
extern std::string g_strRoot;

// The benchmark's name, which its messages begin with.
void SetBenchName(const char* pszName);

// Removes the scratch folder, if there is one.
void RemoveRoot();

// Says what went wrong on standard error, removes the scratch folder and
// exits with 1.
[[noreturn]] void Die(const std::string& strMessage);

// Seconds on a clock that only moves forward.
double Now();
double Median(std::vector<double> v);
// A path for a shell command line, in single quotes.
std::string Quoted(const std::string& str);

// strRelative (with '/') below the scratch folder.
std::string Under(const std::string& strRelative);
// Writes a file, or dies.
void Write(const std::string& strPath, const std::string& strBytes);
// Runs an updtool command in this process, or dies with what it said.
void Tool(const std::vector<std::string>& args);
// Runs a shell command, or dies.
void Shell(const std::string& strCommand);
